// The feed and title proxies served by Debian's php-cli (`php -S`) on
// loopback, with a TLS stub standing in for the feed sites and the video
// service. Names resolve through the test bootstrap's table, and pinned
// addresses are sent to the stub; the deployed scripts carry no switch for it.
import { spawn, type ChildProcess } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { makeTestCa, startStubServer, type StubServer, type TestCa } from '../rig';

const SITE_DIR = fileURLToPath(new URL('../../site', import.meta.url));
const BOOTSTRAP = fileURLToPath(new URL('./bootstrap.php', import.meta.url));
const PUBLIC_A = '93.184.216.34';
const SITE = 'https://sorvalines.app';

const PNG = Buffer.from('89504e470d0a1a0a0000000d49484452', 'hex');

function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const s = createServer();
    s.once('error', reject);
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address() as { port: number };
      s.close(() => resolve(port));
    });
  });
}

interface Php {
  base: string;
  stop(): void;
}

async function startPhp(args: string[], env: Record<string, string>): Promise<Php> {
  const port = await freePort();
  const child: ChildProcess = spawn('php', [...args, '-S', `127.0.0.1:${port}`, '-t', SITE_DIR], {
    env: { ...process.env, ...env },
    stdio: 'ignore',
  });
  const base = `http://127.0.0.1:${port}`;
  for (let i = 0; i < 100; i++) {
    try {
      await fetch(`${base}/robots.txt`);
      return { base, stop: () => child.kill() };
    } catch {
      await new Promise((r) => setTimeout(r, 50));
    }
  }
  child.kill();
  throw new Error('php -S did not start');
}

const rss = (items: string, title = '<title>Blog</title>') =>
  `<?xml version="1.0"?><rss version="2.0"><channel>${title}${items}</channel></rss>`;
const item = (n: number, extra = '') =>
  `<item><title>Item ${n}</title><link>https://feed.test/${n}</link><description>D${n}</description>${extra}</item>`;

let ca: TestCa;
let upstream: StubServer;
let dir: string;
let php: Php;
let phpRate: Php;
let phpBare: Php;

beforeAll(async () => {
  ca = makeTestCa(['feed.test', 'plainicon.test', 'svgicon.test', 'www.youtube.com', 'mixed.test']);
  upstream = await startStubServer({ tls: { cert: ca.cert, key: ca.key }, cors: false });
  dir = mkdtempSync(join(tmpdir(), 'sorv-php-'));
  const net = {
    hosts: {
      'feed.test': [PUBLIC_A],
      'plainicon.test': [PUBLIC_A],
      'svgicon.test': [PUBLIC_A],
      'www.youtube.com': [PUBLIC_A],
      'private.test': ['10.0.0.5'],
      'mixed.test': [PUBLIC_A, '192.168.1.20'],
    },
    connect: { [PUBLIC_A]: `127.0.0.1:${upstream.port}` },
  };
  writeFileSync(join(dir, 'net.json'), JSON.stringify(net));
  const args = ['-d', `auto_prepend_file=${BOOTSTRAP}`, '-d', `curl.cainfo=${ca.caFile}`];
  // Each server keeps its own rate-limit files.
  const env = (name: string) => ({ SORV_TEST_NET: join(dir, 'net.json'), TMPDIR: mkdtempSync(join(dir, `${name}-`)) });
  [php, phpRate, phpBare] = await Promise.all([
    startPhp(args, env('main')),
    startPhp(args, env('rate')),
    // No ini at all: no cURL extension.
    startPhp(['-n'], env('bare')),
  ]);

  upstream.route('/feed.xml', { body: rss(item(1) + item(2) + item(3)), headers: { 'Content-Type': 'application/rss+xml' } });
  upstream.route('/favicon.ico', (req) => {
    if (req.headers.host?.startsWith('svgicon.test')) return { body: '<svg xmlns="http://www.w3.org/2000/svg"/>', headers: { 'Content-Type': 'image/svg+xml' } };
    if (req.headers.host?.startsWith('plainicon.test')) return { body: '<!doctype html><p>hi', headers: { 'Content-Type': 'image/png' } };
    return { body: PNG, headers: { 'Content-Type': 'image/png' } };
  });
  const big = rss(item(1) + item(2) + `<item><title>Huge</title><description>${'x'.repeat(3 * 1024 * 1024)}</description></item>`);
  upstream.route('/big.xml', { body: big });
  upstream.route('/notxml', { body: 'this is not XML' });
  upstream.route('/to-private', { status: 302, headers: { Location: 'https://private.test/feed.xml' } });
  upstream.route('/to-loopback', { status: 301, headers: { Location: 'https://127.0.0.1/feed.xml' } });
  upstream.route('/hop1', { status: 302, headers: { Location: '/hop2' } });
  upstream.route('/hop2', { status: 302, headers: { Location: '/hop3' } });
  upstream.route('/hop3', { status: 302, headers: { Location: '/feed.xml' } });
  upstream.route('/hop0', { status: 302, headers: { Location: '/hop1' } });
  upstream.route('/gone', { status: 404, body: rss(item(1)) });
  upstream.route('/oembed', (req) => {
    const url = req.query.get('url') ?? '';
    if (url.includes('notitle')) return { body: { author_name: 'x' } };
    return { body: { title: 'T'.repeat(400), author_name: 'A'.repeat(250), html: '<iframe>' } };
  });
}, 30_000);

afterAll(async () => {
  php?.stop();
  phpRate?.stop();
  phpBare?.stop();
  await upstream?.close();
  ca?.remove();
  rmSync(dir, { recursive: true, force: true });
});

async function ask(server: Php, path: string, init: RequestInit & { origin?: string } = {}) {
  const headers = new Headers(init.headers);
  if (init.origin) headers.set('Origin', init.origin);
  const res = await fetch(server.base + path, { ...init, headers });
  const text = await res.text();
  let body: unknown = null;
  try {
    body = text ? JSON.parse(text) : null;
  } catch {
    body = text;
  }
  return { status: res.status, headers: res.headers, body };
}
const feed = (url: string, extra = '') => `/rss-proxy.php?url=${encodeURIComponent(url)}${extra}`;

describe('feed proxy over HTTP', () => {
  it('fetches, converts and answers with the CORS headers and the site icon', async () => {
    const r = await ask(php, feed('https://feed.test/feed.xml', '&max=2'), { origin: SITE });
    expect(r.status).toBe(200);
    expect(r.headers.get('access-control-allow-origin')).toBe(SITE);
    expect(r.headers.get('vary')).toBe('Origin');
    expect(r.headers.get('cache-control')).toBe('no-store');
    expect(r.headers.get('content-type')).toMatch(/^application\/json/);
    expect(r.headers.get('x-content-type-options')).toBe('nosniff');
    expect(r.body).toEqual({
      title: 'Blog',
      icon: `data:image/png;base64,${PNG.toString('base64')}`,
      items: [1, 2].map((n) => ({ title: `Item ${n}`, description: `D${n}`, link: `https://feed.test/${n}`, pubDate: '' })),
    });
    const sent = upstream.requests.find((q) => q.path === '/feed.xml')!;
    expect(sent.headers['user-agent']).toBe('Mozilla/5.0 (compatible; SorvalineRSS/1.0)');
    expect(sent.headers.accept).toBe('application/rss+xml, application/atom+xml, application/xml, text/xml');
    const icon = upstream.requests.find((q) => q.path === '/favicon.ico')!;
    expect(icon.headers.accept).toBe('image/*,*/*;q=0.5');
  });

  it.each([
    ['an SVG favicon', 'svgicon.test'],
    ['HTML bytes served as PNG', 'plainicon.test'],
  ])('leaves the icon empty for %s', async (_name, host) => {
    upstream.route(`/feed-${host}.xml`, { body: rss(item(1)) });
    const r = await ask(php, feed(`https://${host}/feed-${host}.xml`));
    expect(r.status).toBe(200);
    expect((r.body as { icon: string }).icon).toBe('');
  });

  it('reads a feed cut at 2 MiB from its first 2 MiB', async () => {
    const r = await ask(php, feed('https://feed.test/big.xml'));
    expect(r.status).toBe(200);
    const items = (r.body as { items: Array<{ title: string; description: string }> }).items;
    expect(items.map((i) => i.title)).toEqual(['Item 1', 'Item 2', 'Huge']);
    expect(items[2]!.description).toBe('x'.repeat(500));
  });

  it.each([
    ['a redirect to a private address', 'https://feed.test/to-private', 'URL resolves to a restricted address'],
    ['a redirect to a loopback literal', 'https://feed.test/to-loopback', 'URL resolves to a restricted address'],
    ['a name with a public and a private address', 'https://mixed.test/feed.xml', 'URL resolves to a restricted address'],
    ['a private name', 'https://private.test/feed.xml', 'URL resolves to a restricted address'],
    ['an unknown name', 'https://nowhere.test/feed.xml', 'Could not resolve hostname'],
    ['four redirects', 'https://feed.test/hop0', 'Too many redirects'],
    ['a 404', 'https://feed.test/gone', 'Failed to fetch feed'],
    ['a body that is not XML', 'https://feed.test/notxml', 'Invalid XML'],
  ])('fails with 502 for %s', async (_name, url, error) => {
    const r = await ask(php, feed(url));
    expect(r).toMatchObject({ status: 502, body: { error } });
  });

  it('follows up to three redirects', async () => {
    const r = await ask(php, feed('https://feed.test/hop1'));
    expect(r.status).toBe(200);
    expect((r.body as { items: unknown[] }).items).toHaveLength(3);
  });

  it.each([
    ['no url', '/rss-proxy.php', 400, 'Missing url parameter'],
    ['an http url', feed('http://feed.test/feed.xml'), 400, 'Only HTTPS URLs are allowed'],
    ['a url without host', feed('https:///feed.xml'), 400, 'Invalid URL'],
    ['a file url', feed('file:///etc/passwd'), 400, 'Only HTTPS URLs are allowed'],
  ])('answers 400 for %s', async (_name, path, status, error) => {
    expect(await ask(php, path, { origin: SITE })).toMatchObject({ status, body: { error } });
  });

  it('refuses an origin that merely starts with the site, and admits a listed one', async () => {
    const bad = await ask(php, feed('https://feed.test/feed.xml'), { origin: 'https://sorvalines.app.evil.com' });
    expect(bad).toMatchObject({ status: 403, body: { error: 'Forbidden' } });
    expect(bad.headers.get('access-control-allow-origin')).toBeNull();
    const desktop = await ask(php, '/rss-proxy.php', { origin: 'vessa://localhost' });
    expect(desktop.status).toBe(400);
    expect(desktop.headers.get('access-control-allow-origin')).toBe('vessa://localhost');
  });

  it('answers OPTIONS with the methods and max age and no body', async () => {
    const r = await ask(php, '/rss-proxy.php', { method: 'OPTIONS', origin: SITE });
    expect(r.status).toBe(204);
    expect(r.body).toBeNull();
    expect(r.headers.get('access-control-allow-methods')).toBe('GET, POST');
    expect(r.headers.get('access-control-max-age')).toBe('86400');
    expect(r.headers.get('access-control-allow-origin')).toBe(SITE);
  });

  it('answers 500 when the server lacks cURL', async () => {
    const r = await ask(phpBare, feed('https://feed.test/feed.xml'));
    expect(r).toMatchObject({ status: 500, body: { error: 'Server misconfiguration: PHP cURL extension is required' } });
  });

  it('limits one address to 60 requests a minute', async () => {
    for (let i = 0; i < 60; i++) {
      expect((await ask(phpRate, '/rss-proxy.php', { method: 'OPTIONS' })).status).toBe(204);
    }
    const r = await ask(phpRate, '/rss-proxy.php', { headers: { 'X-Forwarded-For': '198.51.100.7' } });
    expect(r).toMatchObject({ status: 429, body: { error: 'Rate limit exceeded. Try again in a minute.' } });
  });
});

describe('title proxy over HTTP', () => {
  const lookup = (video: string, extra = '') =>
    `https://www.youtube.com/oembed?url=${encodeURIComponent(video)}&format=xml&callback=evil${extra}`;

  it('rebuilds the request from the video URL alone and caches the answer for a day', async () => {
    const r = await ask(php, '/youtube-proxy.php', {
      method: 'POST',
      body: `  ${lookup('https://youtu.be/abc')}\n`,
      headers: { 'Content-Type': 'text/plain' },
      origin: SITE,
    });
    expect(r.status).toBe(200);
    expect(r.headers.get('cache-control')).toBe('public, max-age=86400');
    expect(r.body).toEqual({ title: 'T'.repeat(300), author_name: 'A'.repeat(200) });
    const sent = upstream.requests.filter((q) => q.path === '/oembed').at(-1)!;
    expect(sent.url).toBe(`/oembed?format=json&url=${encodeURIComponent('https://youtu.be/abc')}`);
    expect(sent.headers.accept).toBe('application/json');
  });

  it.each([
    ['a non-video URL', lookup('https://youtube.com.evil.com/watch?v=1'), 400, 'Not a YouTube video URL'],
    ['another endpoint', 'https://evil.example/oembed?url=https%3A%2F%2Fyoutu.be%2Fa', 400, 'oembed mode only accepts the YouTube oEmbed endpoint (https://www.youtube.com/oembed)'],
    ['an answer without a title', lookup('https://youtu.be/notitle'), 502, 'Failed to fetch title'],
  ])('answers %s with its error', async (_name, url, status, error) => {
    const r = await ask(php, `/youtube-proxy.php?url=${encodeURIComponent(url)}`);
    expect(r).toMatchObject({ status, body: { error } });
    expect(r.headers.get('cache-control')).toBe('no-store');
  });
});
