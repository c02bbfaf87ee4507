// The site's hosting rules (.htaccess) under the server they are written for:
// Debian's Apache with the rules in force, over the site's own files beside a
// page, a script and the version file the build makes.
import { chmodSync, cpSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startApache, type Apache } from '../rig/apache.mjs';

const SITE_DIR = fileURLToPath(new URL('../../site', import.meta.url));
const PAGE = '<!doctype html><html lang="en"><head><title>sorvalines.app</title></head><body><div id="root"></div></body></html>';

let root: string;
let apache: Apache;

beforeAll(async () => {
  root = mkdtempSync(join(tmpdir(), 'sorv-site-'));
  chmodSync(root, 0o755);
  cpSync(SITE_DIR, root, { recursive: true });
  writeFileSync(join(root, 'index.html'), PAGE);
  writeFileSync(join(root, '404.html'), PAGE);
  writeFileSync(join(root, 'version.json'), JSON.stringify({ build: 1, version: '0.9.0' }));
  mkdirSync(join(root, 'assets'), { mode: 0o755 });
  writeFileSync(join(root, 'assets', 'index.js'), 'export {};\n');
  writeFileSync(join(root, 'assets', 'index.css'), 'body{}\n');
  apache = await startApache(root);
});

afterAll(async () => {
  await apache?.stop();
  if (root) rmSync(root, { recursive: true, force: true });
});

const get = (path: string, init?: RequestInit) => fetch(`${apache.base}${path}`, init);

describe('hosting rules', () => {
  it('the version file is readable from another origin, such as the desktop page', async () => {
    const res = await get('/version.json', { headers: { Origin: 'vessa://localhost' } });
    expect(res.status).toBe(200);
    expect(res.headers.get('access-control-allow-origin')).toBe('*');
    expect(await res.json()).toEqual({ build: 1, version: '0.9.0' });
  });

  it.each([
    ['/index.html', null],
    ['/assets/index.js', null],
    ['/robots.txt', null],
  ])('%s grants no cross-origin read', async (path, want) => {
    const res = await get(path, { headers: { Origin: 'https://elsewhere.example' } });
    expect(res.status).toBe(200);
    expect(res.headers.get('access-control-allow-origin')).toBe(want);
  });

  it.each([
    ['/version.json'],
    ['/index.html'],
    ['/assets/index.js'],
    ['/no/such/route'],
  ])('%s carries the security headers and no policy header', async (path) => {
    const res = await get(path);
    expect(res.headers.get('x-content-type-options')).toBe('nosniff');
    expect(res.headers.get('referrer-policy')).toBe('no-referrer');
    expect(res.headers.get('x-frame-options')).toBe('DENY');
    expect(res.headers.get('strict-transport-security')).toBe('max-age=31536000; includeSubDomains');
    expect(res.headers.get('content-security-policy')).toBeNull();
  });

  it.each([
    ['/index.html', 'no-cache, no-store, must-revalidate'],
    ['/404.html', 'no-cache, no-store, must-revalidate'],
    ['/assets/index.js', 'public, max-age=300, must-revalidate'],
    ['/assets/index.css', 'public, max-age=300, must-revalidate'],
  ])('%s is cached as %s', async (path, cache) => {
    const res = await get(path);
    expect(res.status).toBe(200);
    expect(res.headers.get('cache-control')).toBe(cache);
  });

  it('a path that is neither file nor folder gets the page', async () => {
    const res = await get('/npub1' + 'q'.repeat(58));
    expect(res.status).toBe(200);
    expect(await res.text()).toBe(PAGE);
  });
});
