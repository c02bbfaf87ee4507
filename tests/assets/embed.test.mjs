// The table generator against a small build output.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { mkdtempSync, mkdirSync, rmSync, writeFileSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { brotliDecompressSync } from 'node:zlib';
import { buildTable, writeTable } from '../../src/assets/embed.mjs';

function fixture(files) {
  const dir = mkdtempSync(join(tmpdir(), 'sorv-embed-'));
  for (const [path, text] of Object.entries(files)) {
    const abs = join(dir, path);
    mkdirSync(join(abs, '..'), { recursive: true });
    writeFileSync(abs, text);
  }
  return dir;
}

const hashOf = (text) => `'sha256-${createHash('sha256').update(text).digest('base64')}'`;

test('every file, dot files included, sorted by path, 404 sharing the index body', (t) => {
  const dir = fixture({
    'index.html': '<!doctype html><div id="root"></div>',
    '404.html': 'a page of its own that must not be embedded',
    'assets/index.js': 'console.log(1)',
    'assets/b.js': 'export const b = 2',
    'sw.js': 'self.x = 1',
    '.htaccess': 'RewriteEngine On',
    '_redirects': '/* /index.html 200',
    'assets/index.css': 'body{}',
  });
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  const table = buildTable(dir);
  const paths = table.entries.map((e) => e.path);
  assert.deepEqual(paths, ['/.htaccess', '/404.html', '/_redirects', '/assets/b.js',
    '/assets/index.css', '/assets/index.js', '/index.html', '/sw.js']);
  const body = (p) => table.entries.find((e) => e.path === p).body;
  assert.equal(body('/404.html'), body('/index.html'));
  assert.equal(table.bodies.length, paths.length - 1);
  assert.equal(brotliDecompressSync(table.bodies[body('/404.html')]).toString(),
    '<!doctype html><div id="root"></div>');
  assert.equal(brotliDecompressSync(table.bodies[body('/assets/b.js')]).toString(), 'export const b = 2');

  const expected = ['console.log(1)', 'export const b = 2', 'self.x = 1'].map(hashOf).sort();
  assert.deepEqual(table.hashes, expected);
  for (const h of table.hashes) assert.equal(h.length, 53);
});

test('writes the bodies, the assembler file and the table source', (t) => {
  const dir = fixture({ 'index.html': 'x', 'a.js': 'y' });
  const out = mkdtempSync(join(tmpdir(), 'sorv-embed-out-'));
  t.after(() => {
    rmSync(dir, { recursive: true, force: true });
    rmSync(out, { recursive: true, force: true });
  });
  writeTable(buildTable(dir), out);
  const cpp = readFileSync(join(out, 'assets_table.cpp'), 'utf8');
  assert.match(cpp, /\{"\/404\.html", \{sorv_asset_body_(\d+), \d+\}\},\n {4}\{"\/a\.js", \{sorv_asset_body_\d+, \d+\}\},\n {4}\{"\/index\.html", \{sorv_asset_body_\1, \d+\}\},/);
  assert.match(cpp, new RegExp(`"${hashOf('y').replace(/[+/]/g, '\\$&')}"`));
  const asm = readFileSync(join(out, 'assets_data.S'), 'utf8');
  assert.equal((asm.match(/\.incbin/g) ?? []).length, 2);
  assert.match(asm, /\.note\.GNU-stack/);
});

test('a build output without index.html is refused', (t) => {
  const dir = fixture({ 'a.js': 'y' });
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  assert.throws(() => buildTable(dir), /no index\.html/);
});
