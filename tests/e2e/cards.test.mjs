// Note cards in the real program: a note with an image, an HLS stream, a
// player and a link, read from relays of our own; the stream goes to
// hls.js, the link and the player's popup reach the external opener (a stand-in
// xdg-open) while the main view stays on the page, the thread opens from
// the card with its reply box, and the image opens in the lightbox.
// Runs under netns.sh (the built-in relay names on 127.0.0.1:443); the media
// and player hosts are added to a private /etc/hosts for the program, whose
// TLS trusts the test CA (SSL_CERT_FILE natively, a bind-mounted bundle in
// the web view).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { extname, join, normalize } from 'node:path';
import { startApp, sleep } from './lib/app.mjs';
import { nostr, startRelays, testCa } from './lib/relays443.mjs';

const DATA = '.local/share/app.sorvalines.desktop';
const MEDIA_HOST = 'media.cards-e2e.org';
const PLAYER_HOST = 'player.vimeo.com';
const VIDEO_ID = '76979871';
const LINK = 'https://example.org/article';
const WATCH = `https://vimeo.com/${VIDEO_ID}`;
const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';
const TYPES = { '.png': 'image/png', '.m3u8': 'application/vnd.apple.mpegurl', '.ts': 'video/mp2t' };

let dir;
let files;
let tls;
let relays;
let app;
let opened;
const mediaLog = [];
const sk = nostr.generateSecretKey();
const now = Math.floor(Date.now() / 1000);
const profile = nostr.finalizeEvent(
  { kind: 0, created_at: now - 3600, tags: [], content: JSON.stringify({ name: 'Card Author', picture: `https://${MEDIA_HOST}/avatar.png` }) },
  sk,
);
const root = nostr.finalizeEvent(
  {
    kind: 1,
    created_at: now - 1800,
    tags: [],
    content: `A card with media.\nhttps://${MEDIA_HOST}/pic.png\nA stream: https://${MEDIA_HOST}/hls/index.m3u8\nA player: https://vimeo.com/${VIDEO_ID}\nAnd a link: ${LINK}`,
  },
  sk,
);
const replySk = nostr.generateSecretKey();
const reply = nostr.finalizeEvent(
  { kind: 1, created_at: now - 900, tags: [['e', root.id, '', 'root'], ['p', profile.pubkey]], content: 'A reply in the thread.' },
  replySk,
);

// Media files and the player page, on the same TLS server as the relays.
function serve(req, res) {
  const host = (req.headers.host ?? '').replace(/:\d+$/, '');
  const path = decodeURIComponent(new URL(req.url, 'https://x').pathname);
  mediaLog.push(`${host} ${req.method} ${path}`);
  if (host === PLAYER_HOST && path === `/video/${VIDEO_ID}`) {
    res.writeHead(200, { 'content-type': 'text/html' });
    res.end(`<!doctype html><title>player</title><body style="background:#111;color:#eee;font:16px sans-serif">
      <p>Stand-in player</p><a id="watch" href="${WATCH}" target="_blank">Watch on Vimeo</a></body>`);
    return;
  }
  const file = normalize(join(files, path));
  if (host !== MEDIA_HOST || !file.startsWith(files) || !existsSync(file)) {
    res.writeHead(404).end();
    return;
  }
  const body = readFileSync(file);
  res.writeHead(200, {
    'content-type': TYPES[extname(file)] ?? 'application/octet-stream',
    'content-length': body.length,
    'access-control-allow-origin': '*',
  });
  res.end(req.method === 'HEAD' ? undefined : body);
}

async function click(css) {
  const found = await app.wd('POST', `/session/${app.sessionId}/element`, { using: 'css selector', value: css });
  await app.wd('POST', `/session/${app.sessionId}/element/${found[ELEMENT]}/click`, {});
}
const openedList = () => (existsSync(opened) ? readFileSync(opened, 'utf8').split('\n').filter(Boolean) : []);
const painted = async () => {
  await app.executeAsync('const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));');
  await sleep(500);
};
const stays = async (what) => {
  assert.deepEqual(await app.execute('return [location.origin, location.pathname, window.__stay];'), [
    'vessa://localhost',
    `/${nostr.nip19.noteEncode(root.id)}`,
    'here',
  ], `${what}: the main view left the page`);
};

before(async () => {
  dir = mkdtempSync(join(tmpdir(), 'sorv-cards-e2e-'));
  files = join(dir, 'files');
  mkdirSync(join(files, 'hls'), { recursive: true });
  const ff = (...args) => execFileSync('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-y', ...args], { stdio: 'pipe' });
  ff('-f', 'lavfi', '-i', 'testsrc2=size=480x270', '-frames:v', '1', join(files, 'pic.png'));
  ff('-f', 'lavfi', '-i', 'color=c=0x7c3aed:size=96x96', '-frames:v', '1', join(files, 'avatar.png'));
  ff('-f', 'lavfi', '-i', 'testsrc=size=160x120:rate=10', '-t', '3', '-c:v', 'libx264', '-pix_fmt', 'yuv420p', '-profile:v', 'baseline',
    '-g', '10', '-f', 'hls', '-hls_time', '1', '-hls_playlist_type', 'vod', '-hls_segment_filename', join(files, 'hls', 'seg%d.ts'),
    join(files, 'hls', 'index.m3u8'));

  tls = testCa(dir, [MEDIA_HOST, PLAYER_HOST]);
  const bundle = join(dir, 'bundle.crt');
  writeFileSync(bundle, readFileSync('/etc/ssl/certs/ca-certificates.crt', 'utf8') + '\n' + readFileSync(tls.caFile, 'utf8'));
  const hosts = join(dir, 'hosts');
  writeFileSync(hosts, `${readFileSync('/etc/hosts', 'utf8')}\n127.0.0.1 ${MEDIA_HOST}\n127.0.0.1 ${PLAYER_HOST}\n`);
  const stubs = join(dir, 'bin');
  mkdirSync(stubs);
  opened = join(dir, 'opened');
  writeFileSync(join(stubs, 'xdg-open'), `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened}'\n`);
  chmodSync(join(stubs, 'xdg-open'), 0o755);

  relays = await startRelays(tls, () => [reply, root, profile], { onRequest: serve });
  app = await startApp({
    env: { SSL_CERT_FILE: tls.caFile, PATH: `${stubs}:${process.env.PATH}` },
    files: { [`${DATA}/settings.json`]: '{"fileLogging":true}' },
    wrap: [
      'unshare', '-m', 'sh', '-c',
      // The web view resolves names only for address families the host has a
      // non-loopback address of (AI_ADDRCONFIG): give loopback one more.
      `(ip addr add 10.87.0.1/32 dev lo 2>/dev/null || true) && mount --bind ${bundle} /etc/ssl/certs/ca-certificates.crt && mount --bind ${hosts} /etc/hosts && exec "$0" "$@"`,
    ],
  });
  const second = await app.launchAgain([`nostr:${nostr.nip19.noteEncode(root.id)}`]);
  assert.equal(second.code, 0, second.stderr);
  await app.waitFor(async () => app.execute(`return !!document.querySelector('[data-note-card="${root.id}"]');`), {
    timeoutMs: 30000,
    what: `the card; relays saw ${JSON.stringify(relays?.seen.reqs ?? [])}`,
  });
  await app.execute('window.__stay = "here";');
});

after(async () => {
  await app?.close();
  await relays?.close();
  if (dir) rmSync(dir, { recursive: true, force: true });
});

test('the card shows its author and image, and hands its HLS stream to hls.js', async () => {
  await app.waitFor(async () => app.execute(`return [...document.querySelectorAll('[data-note-card] img')].some((i) => i.complete && i.naturalWidth === 480);`), {
    what: 'the image',
  });
  await app.waitFor(async () => /Card Author/.test(await app.execute(`return document.querySelector('[data-note-card="${root.id}"]').textContent;`)), {
    what: "the author's name",
  });

  // The stream goes to hls.js (the engine has no HLS of its own), which reads the playlist.
  await app.execute(`(document.querySelector('[data-note-card] video')
    ?? [...document.querySelectorAll('[data-note-card] button')].find((b) => b.textContent.includes('video loads')))?.scrollIntoView({ block: 'center' });`);
  await app.waitFor(async () => app.execute(`return !!document.querySelector('[data-note-card] video[data-engine="hls.js"]');`), {
    what: 'the stream in hls.js',
  });
  await app.waitFor(async () => mediaLog.includes(`${MEDIA_HOST} GET /hls/index.m3u8`), { what: 'the playlist read' });
  // hls.js feeds the video through a MediaSource object URL: the page must let
  // the engine open it, and the engine must decode the segments.
  const video = `document.querySelector('[data-note-card] video[data-engine="hls.js"]')`;
  const state = () => app.execute(`const v = ${video}; return { readyState: v.readyState, error: v.error && v.error.code, time: v.currentTime };`);
  await app.waitFor(async () => {
    const s = await state();
    assert.equal(s.error, null, 'the video failed');
    return s.readyState >= 2;
  }, { what: 'decoded video frames' });
  assert.match(await app.execute(`return ${video}.src;`), /^blob:vessa:\/\/localhost\//);
  assert.ok(mediaLog.some((l) => /^\S+ GET \/hls\/seg\d+\.ts$/.test(l)), 'a segment read');
  await app.execute(`const v = ${video}; v.muted = true; v.play();`);
  await app.waitFor(async () => (await state()).time > 0.5, { what: 'the video playing' });
  await app.execute(`${video}.pause();`);
  await app.execute('window.scrollTo(0, 0);');
  await painted();
  await app.screenshot('cards-card-media');
});

test('a link and a player popup go to the external opener; the main view stays', async () => {
  await click(`[data-note-card] a[href="${LINK}"]`);
  await app.waitFor(async () => openedList().includes(LINK), { what: 'the link at the opener' });
  await sleep(500);
  await stays('link');

  await app.execute(`[...document.querySelectorAll('[data-note-card] button')].find((b) => b.textContent.startsWith('Click to load Vimeo')).click();`);
  await app.waitFor(async () => app.execute(`return !!document.querySelector('iframe[src^="https://${PLAYER_HOST}/video/"]');`), {
    what: 'the player frame',
  });
  await app.waitFor(async () => mediaLog.includes(`${PLAYER_HOST} GET /video/${VIDEO_ID}`), { what: 'the player page' });
  await sleep(300);
  const frame = await app.wd('POST', `/session/${app.sessionId}/element`, { using: 'css selector', value: `iframe[src^="https://${PLAYER_HOST}/"]` });
  await app.wd('POST', `/session/${app.sessionId}/frame`, { id: frame });
  try {
    await app.waitFor(async () => app.execute('return !!document.getElementById("watch");'), { what: 'the player link' });
    await click('#watch');
  } finally {
    await app.wd('POST', `/session/${app.sessionId}/frame/parent`, {});
  }
  await app.waitFor(async () => openedList().includes(WATCH), { what: "the player's popup at the opener" });
  await sleep(500);
  await stays('player popup');
  assert.deepEqual(openedList(), [LINK, WATCH]);
});

test('the thread opens from the card, with the reply and the inline reply box', async () => {
  await app.execute(`document.querySelector('[data-note-card="${root.id}"] p, [data-note-card="${root.id}"]').scrollIntoView({ block: 'start' });`);
  const dialogOpen = async () => app.execute(`return !!document.querySelector('[data-thread-view="${root.id}"]');`);
  // A click on the body text (not on a control) opens the thread.
  await app.execute(`
    const card = document.querySelector('[data-note-card="${root.id}"]');
    const text = [...card.querySelectorAll('*')].find((e) => e.childElementCount === 0 && e.textContent.includes('A card with media'));
    text.click();`);
  await app.waitFor(dialogOpen, { what: 'the thread dialog' });
  await app.waitFor(async () => app.execute(`return !!document.querySelector('[data-thread-row="${reply.id}"]');`), {
    timeoutMs: 30000,
    what: 'the reply row',
  });
  assert.match(await app.execute(`return document.querySelector('[data-thread-view] h2').textContent;`), /Thread \(1 reply\)/);
  // A real click: the list stops keeping the target in view once the user acts.
  await app.execute(`[...document.querySelectorAll('[data-thread-row="${reply.id}"] button')].find((b) => b.textContent.trim() === 'Reply').setAttribute('data-e2e-reply', '');`);
  // The list keeps its target in view until the user acts on it; the driver's
  // own scrolling to the button is no such act, and a re-render between that
  // scroll and the click would move the button away. A user turns the wheel
  // over the list first: the wheel event says so (the driver's wheel input
  // does not reach the page here), then the click is a real one.
  await app.execute(`document.querySelector('[data-thread-scroll]').dispatchEvent(new WheelEvent('wheel', { bubbles: true, deltaY: 600 }));`);
  await click(`[data-thread-row="${reply.id}"] [data-e2e-reply]`);
  await app.waitFor(async () => app.execute(`return !!document.querySelector('[data-thread-row="${reply.id}"] textarea');`), {
    what: 'the inline reply box',
  });
  await app.execute(`document.querySelector('[data-thread-row="${reply.id}"] textarea').scrollIntoView({ block: 'end' });`);
  await painted();
  await app.screenshot('cards-thread');
  await stays('thread');
  await app.execute(`document.querySelector('[data-thread-dialog] [aria-label="Close"]').click();`);
  await app.waitFor(async () => !(await dialogOpen()), { what: 'the thread dialog to close' });
});

test('the image opens in the lightbox, and Escape closes it', async () => {
  await app.execute(`
    const img = [...document.querySelectorAll('[data-note-card] img')].find((i) => i.naturalWidth === 480);
    img.scrollIntoView({ block: 'center' });
    img.click();`);
  await app.waitFor(async () => app.execute(`return !!document.querySelector('[role="dialog"][aria-label="Image viewer"] img');`), {
    what: 'the lightbox',
  });
  await app.waitFor(async () => app.execute(`return document.querySelector('[aria-label="Image viewer"] img').complete;`), { what: 'the lightbox image' });
  await painted();
  await app.screenshot('cards-lightbox');
  await app.execute(`document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));`);
  await app.waitFor(async () => app.execute(`return !document.querySelector('[aria-label="Image viewer"]');`), { what: 'the lightbox to close' });
  await stays('lightbox');
});
