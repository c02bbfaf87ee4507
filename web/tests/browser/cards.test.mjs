// Note content and media in Chromium: a corpus of hostile notes runs no
// script, loads nothing it must not and renders only http(s) or in-app
// links; size gates per media mode with the media host's request log; a
// Blossom mirror after a failed host; a WebM and an HLS stream (made with
// ffmpeg here) play, the stream through hls.js; the lightbox keys.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { runnerImport } from 'vite';
import { CHROMIUM, makeTestCertificates, shotPath, startSite, webDir } from './rig.mjs';

const { chromium } = createRequire(join(webDir, 'package.json'))('playwright-core');
const fixtureDir = resolve(webDir, 'dist-cards-fixture');
const KNOWN_HOST = 'image.nostr.build';

let site;
let media;
let context;
let page;
let profile;
let work;
const requests = [];
const dialogs = [];

/** An event as a note card takes it (the kind bodies do not check signatures). */
let seq = 0;
function ev(kind, content, tags = []) {
  seq += 1;
  return { id: seq.toString(16).padStart(64, '0'), pubkey: 'e'.repeat(64), created_at: Math.floor(Date.now() / 1000) - 600, kind, tags, content, sig: '' };
}

async function show(events, stored = {}) {
  await page.evaluate(async ({ events, stored }) => {
    await window.__fixture.ready;
    for (const [k, v] of Object.entries(stored)) await window.__fixture.setStored(k, v);
    window.__fixture.render(events);
  }, { events, stored });
  await page.waitForSelector('[data-note]');
}

const mediaUrl = (host, path) => `https://${host}:${media.port}${path}`;
const hostLog = (host) => media.log.filter((e) => e.host === host).map((e) => `${e.method} ${e.path}`);

before(async () => {
  if (!existsSync(join(fixtureDir, 'index.html'))) throw new Error('no cards test page (run: vite build --config tests/browser/cards-fixture/vite.config.ts)');
  work = mkdtempSync(join(tmpdir(), 'sorv-cards-'));
  const files = join(work, 'files');
  mkdirSync(join(files, 'hls'), { recursive: true });
  const ff = (...args) => execFileSync('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-y', ...args], { stdio: 'pipe' });
  ff('-f', 'lavfi', '-i', 'testsrc=size=160x120:rate=10', '-t', '2', '-c:v', 'libvpx', '-b:v', '200k', join(files, 'video.webm'));
  ff('-f', 'lavfi', '-i', 'testsrc=size=160x120:rate=10', '-t', '3', '-c:v', 'libx264', '-pix_fmt', 'yuv420p', '-profile:v', 'baseline',
    '-g', '10', '-f', 'hls', '-hls_time', '1', '-hls_playlist_type', 'vod', '-hls_segment_filename', join(files, 'hls', 'seg%d.ts'),
    join(files, 'hls', 'index.m3u8'));

  const certs = makeTestCertificates(work);
  const { module } = await runnerImport(fileURLToPath(new URL('../rig/mediaStub.ts', import.meta.url)), { configFile: false, logLevel: 'error' });
  media = await module.startMediaStub({ tls: { key: certs.key, cert: certs.cert }, filesDir: files });
  media.sizes.set('/big.png', 10 * 1024 * 1024);
  media.deadHosts.add('dead.test');
  media.blossomHosts.add('mirror.test');

  site = await startSite({ dir: fixtureDir });
  profile = mkdtempSync(join(tmpdir(), 'sorv-cards-browser-'));
  context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    args: [
      '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', '--autoplay-policy=no-user-gesture-required',
      `--host-resolver-rules=MAP *.test 127.0.0.1, MAP ${KNOWN_HOST} 127.0.0.1, EXCLUDE localhost`,
    ],
    ignoreHTTPSErrors: true,
    viewport: { width: 1280, height: 800 },
    timeout: 60_000,
  });
  page = context.pages()[0] ?? (await context.newPage());
  page.on('request', (r) => requests.push(r.url()));
  page.on('dialog', (d) => {
    dialogs.push(d.message());
    void d.dismiss();
  });
  await page.goto(`${site.origin}/`, { waitUntil: 'load' });
});

after(async () => {
  await context?.close().catch(() => undefined);
  await media?.close();
  await site?.close();
  for (const dir of [profile, work]) if (dir) rmSync(dir, { recursive: true, force: true });
});

test('hostile notes: no script runs, nothing forbidden is requested, every link is http(s) or in-app', async () => {
  const evil = (n) => `window.__xss=${n}`;
  const corpus = [
    ev(1, `<script>${evil(1)}</script><p>script tag</p>`),
    ev(1, `<img src=x onerror="${evil(2)}"><p>onerror</p>`),
    ev(1, `[js link](javascript:${evil(3)}) and [JS](JaVaScRiPt:${evil(3)}) and [sp]( javascript:${evil(3)})`),
    ev(1, `![js image](javascript:${evil(4)}) ![data image](data:image/svg+xml,<svg onload="${evil(4)}">)`),
    ev(1, `[data link](data:text/html,<script>${evil(5)}</script>) <javascript:${evil(5)}>`),
    ev(1, `<p>&lt;script&gt;${evil(6)}&lt;/script&gt; &lt;img src=x onerror=${evil(6)}&gt;</p>`),
    ev(1, `<a href="javascript:${evil(7)}">anchor</a> <b>bold</b>`),
    ev(1, `**markdown** with raw <img src=x onerror=${evil(8)}> and <script>${evil(8)}</script>`),
    ev(1, `javascript:${evil(9)} data:text/html,<b>x</b> vbscript:msgbox`),
    ev(1, `https://evil.test/x"onmouseover="${evil(10)} and http://plain.test/page.png`),
    ev(1, 'custom :bad: :plain: :local: emoji', [
      ['emoji', 'bad', `javascript:${evil(11)}`],
      ['emoji', 'plain', 'http://plain.test/e.png'],
      ['emoji', 'local', 'https://127.0.0.1/e.png'],
    ]),
    ev(1, 'imeta only', [
      ['imeta', 'url https://10.0.0.1/x.png', 'm image/png'],
      ['imeta', 'url https://user:pw@media.test/x.png', 'm image/png'],
      ['imeta', 'url javascript:alert(1)', 'm image/png'],
    ]),
    ev(39701, '', [['d', `javascript:${evil(12)}`], ['title', 'bookmark']]),
    ev(35128, '', [['d', 'site'], ['title', 'Site'], ['source', `javascript:${evil(13)}`]]),
    ev(30617, '', [['d', 'repo'], ['web', `javascript:${evil(14)}`], ['clone', 'data:text/html,x']]),
    ev(9802, `<img src=x onerror=${evil(15)}>`, [['context', `before <img src=x onerror=${evil(15)}> after`], ['r', `javascript:${evil(15)}`]]),
    ev(1222, `javascript:${evil(16)}`, [['title', 'voice']]),
    ev(54, 'episode', [['audio', 'data:audio/wav;base64,AAAA'], ['image', 'http://plain.test/cover.png'], ['title', 'pod']]),
    ev(30311, '', [['status', 'live'], ['image', 'https://127.0.0.1/a.png'], ['streaming', `javascript:${evil(17)}`]]),
    ev(1063, 'file', [['url', 'data:image/png;base64,AAAA'], ['m', 'image/png']]),
    ev(30402, '', [['title', '<b>listing</b>'], ['image', 'https://user:pw@media.test/l.png']]),
    ev(1, `| a | b |\n|---|---|\n| <script>${evil(18)}</script> | [t](javascript:${evil(18)}) |\n\n- [ ] task <img src=x onerror=${evil(18)}>`),
  ];
  const before = requests.length;
  await show(corpus, { 'sorvaline:enhancements-mode': 'full' });
  // Let lazy pieces, errors and timers run.
  await page.waitForTimeout(1_500);
  await page.mouse.move(300, 300);
  await page.screenshot({ path: shotPath('cards-xss-corpus') });

  assert.equal(await page.evaluate(() => window.__xss), undefined, 'no payload ran');
  assert.deepEqual(dialogs, []);
  const report = await page.evaluate(() => {
    const root = document.getElementById('root');
    const all = [...root.querySelectorAll('*')];
    return {
      scripts: root.querySelectorAll('script, object, embed').length,
      handlers: all.flatMap((el) => [...el.attributes].filter((a) => /^on/i.test(a.name)).map((a) => `${el.tagName} ${a.name}`)),
      hrefs: [...root.querySelectorAll('[href]')].map((a) => a.getAttribute('href')),
      sources: [...root.querySelectorAll('[src], [poster]')].map((el) => el.getAttribute('src') ?? el.getAttribute('poster')),
      text: root.textContent,
    };
  });
  assert.equal(report.scripts, 0);
  assert.deepEqual(report.handlers, []);
  for (const href of report.hrefs) assert.match(href, /^(https?:\/\/|\/(?!\/))/i, `link ${href}`);
  for (const src of report.sources) assert.match(src, /^https:\/\//i, `source ${src}`);
  // Decoded entities stay text.
  assert.ok(report.text.includes('<script>window.__xss=6</script>'));
  const sent = requests.slice(before);
  const forbidden = sent.filter((u) => /^(javascript|data|vbscript):|plain\.test|\/\/127\.0\.0\.1|\/\/10\.0\.0\.1|user:pw|evil\.test/i.test(u));
  assert.deepEqual(forbidden, []);
  assert.deepEqual(hostLog('plain.test'), []);
});

test('size gates per media mode, with the media host’s request log', async () => {
  const big = mediaUrl(KNOWN_HOST, '/big.png');
  media.log.length = 0;
  await show([ev(1, `balanced ${big}`)], { 'sorvaline:enhancements-mode': 'data-saver', 'sorvaline:image-size-limit': 'large' });
  await page.waitForSelector('text=Click to load image');
  await page.waitForTimeout(300);
  assert.deepEqual(hostLog(KNOWN_HOST), [], 'nothing before the click');
  await page.click('text=Click to load image');
  await page.waitForSelector('text=Image too large (10.0 MB)');
  assert.deepEqual(hostLog(KNOWN_HOST), ['HEAD /big.png'], 'only the size probe');
  await page.click('text=Load anyway');
  await page.waitForFunction(() => [...document.querySelectorAll('#root img')].some((i) => i.complete && i.naturalWidth === 1));
  assert.deepEqual(hostLog(KNOWN_HOST), ['HEAD /big.png', 'GET /big.png']);

  media.log.length = 0;
  await show([ev(1, `full ${mediaUrl(KNOWN_HOST, '/big.png?full')}`)], { 'sorvaline:enhancements-mode': 'full' });
  await page.waitForFunction(() => [...document.querySelectorAll('#root img')].some((i) => i.complete && i.naturalWidth === 1));
  assert.deepEqual(hostLog(KNOWN_HOST), ['GET /big.png'], 'full mode: no probe');

  media.log.length = 0;
  await show([ev(1, `text only ${mediaUrl(KNOWN_HOST, '/big.png?text')}`)], { 'sorvaline:enhancements-mode': 'text-only' });
  await page.waitForTimeout(300);
  assert.equal(await page.locator('#root img').count(), 0);
  assert.deepEqual(hostLog(KNOWN_HOST), []);
});

test('a failed host’s image loads from a Blossom mirror', async () => {
  const hash = 'ab'.repeat(32);
  media.log.length = 0;
  await show([ev(1, `mirror ${mediaUrl('dead.test', `/${hash}.png`)}`)], {
    'sorvaline:enhancements-mode': 'full',
    'sorvaline:blossom-servers': JSON.stringify([`https://mirror.test:${media.port}`]),
  });
  await page.waitForFunction(() => [...document.querySelectorAll('#root img')].some((i) => i.complete && i.naturalWidth === 1));
  assert.deepEqual(media.log.map((e) => `${e.host} ${e.path}`), [`dead.test /${hash}.png`, `mirror.test /${hash}.png`]);
});

test('a WebM plays natively and an HLS stream plays through hls.js', async () => {
  await page.addInitScript(() => {
    // An engine without HLS of its own, as the video player meets it outside Safari.
    const own = HTMLMediaElement.prototype.canPlayType;
    HTMLMediaElement.prototype.canPlayType = function (type) {
      return /mpegurl/i.test(type) ? '' : own.call(this, type);
    };
  });
  await page.reload({ waitUntil: 'load' });
  media.log.length = 0;
  await show(
    [ev(1, `webm ${mediaUrl('media.test', '/files/video.webm')}`), ev(1, `hls ${mediaUrl('media.test', '/files/hls/index.m3u8')}`)],
    { 'sorvaline:enhancements-mode': 'full' },
  );
  await page.waitForSelector('video[data-engine="hls.js"]');
  const played = await page.evaluate(async () => {
    const videos = [...document.querySelectorAll('#root video')];
    const wait = (v) =>
      new Promise((ok, fail) => {
        const t = setTimeout(() => fail(new Error(`no progress: ${v.dataset.engine} ready ${v.readyState}`)), 20_000);
        v.muted = true;
        void v.play().catch(() => undefined);
        const tick = () => (v.currentTime > 0.3 ? (clearTimeout(t), ok({ engine: v.dataset.engine, time: v.currentTime })) : setTimeout(tick, 100));
        tick();
      });
    return Promise.all(videos.map(wait));
  });
  assert.deepEqual(played.map((p) => p.engine), ['native', 'hls.js']);
  const hls = hostLog('media.test').filter((l) => l.includes('/hls/'));
  assert.ok(hls.includes('GET /files/hls/index.m3u8'));
  assert.ok(hls.some((l) => /seg\d+\.ts$/.test(l)), 'segments fetched by the stream player');
  assert.ok(requests.some((u) => /\/assets\/hls-[^/]*\.js$/.test(u)), 'the HLS player was loaded on demand');
  await page.screenshot({ path: shotPath('cards-video') });
});

test('lightbox: arrows move and wrap, Escape closes', async () => {
  const urls = [1, 2, 3].map((n) => mediaUrl('media.test', `/g${n}.png`));
  await show([ev(1, urls.join(' '))], { 'sorvaline:enhancements-mode': 'full' });
  await page.waitForFunction(() => document.querySelectorAll('#root [data-image-row] img').length === 3);
  await page.screenshot({ path: shotPath('cards-media-card') });
  await page.click('#root [data-image-row] img >> nth=0');
  const position = () => page.textContent('[data-lightbox-position]');
  await page.waitForSelector('[data-lightbox]');
  assert.equal((await position()).replace(/\s+/g, ' '), '1 / 3');
  await page.keyboard.press('ArrowRight');
  assert.equal((await position()).replace(/\s+/g, ' '), '2 / 3');
  await page.keyboard.press('ArrowLeft');
  await page.keyboard.press('ArrowLeft');
  assert.equal((await position()).replace(/\s+/g, ' '), '3 / 3');
  assert.equal(await page.evaluate(() => document.body.style.overflow), 'hidden');
  await page.screenshot({ path: shotPath('cards-lightbox') });
  await page.keyboard.press('Escape');
  await page.waitForSelector('[data-lightbox]', { state: 'detached' });
  assert.equal(await page.evaluate(() => document.body.style.overflow), '');
});
