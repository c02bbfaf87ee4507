// The window shell seen from the page and the desktop: the window, the command
// channel and its refusals, events, single instance and deep links.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { startApp, sleep, run } from './lib/app.mjs';

let app;
before(async () => {
  app = await startApp({ args: ['sorvalines://launch/abc'] });
});
after(async () => {
  await app?.close();
});

test('the main window shows the embedded page at the root address', async () => {
  assert.ok(await app.windowExists('Sorvalines'), 'a top-level window titled Sorvalines');
  const page = await app.execute(
    `return { href: location.href, w: innerWidth, h: innerHeight, secure: isSecureContext,
              marker: typeof window.__VESSA__, label: window.__VESSA_INTERNALS__.metadata.currentWindow.label,
              webview: window.__VESSA_INTERNALS__.metadata.currentWebview.label };`,
  );
  assert.deepEqual(page, {
    href: 'vessa://localhost/',
    w: 1280,
    h: 800,
    secure: true,
    marker: 'object',
    label: 'main',
    webview: 'main',
  });
  // Shoot once the main page has painted.
  await app.waitFor(
    async () => (await app.execute("return document.querySelector('header h1')?.textContent")) === 'Sorvalines',
  );
  await app.executeAsync(
    'const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));',
  );
  await new Promise((r) => setTimeout(r, 1000)); // let the X server receive the painted frame
  const file = await app.screenshot('shell-main-window');
  assert.ok(existsSync(file));
});

test('unknown paths load the page, and HTML carries the policy header', async () => {
  const r = await app.executeAsync(
    `const done = arguments[0];
     Promise.all(['/index.html', '/404.html', '/npub1zz/deep/route'].map((p) =>
       fetch(p).then(async (res) => ({ csp: res.headers.get('content-security-policy'), type: res.headers.get('content-type'), body: await res.text() }))))
       .then(done, (e) => done(String(e)));`,
  );
  assert.ok(Array.isArray(r), String(r));
  assert.equal(r[1].body, r[0].body);
  assert.equal(r[2].body, r[0].body);
  for (const x of r) {
    assert.match(x.type, /^text\/html/);
    assert.match(x.csp, /^default-src 'self'; script-src 'self' 'wasm-unsafe-eval' 'sha256-/);
  }
});

test('commands round-trip: answers, not-found and argument errors as texts', async () => {
  assert.deepEqual(await app.call('close_flush_done', {}), { ok: null });
  assert.deepEqual(await app.call('close_flush_done'), { ok: null });
  for (const name of ['no_such_command', 'Close_Flush_Done', 'CLOSE_FLUSH_DONE']) {
    assert.deepEqual(await app.call(name, {}), { err: `command ${name} not found`, type: 'string' });
  }
});

test('of the shell\'s own commands only the five granted ones answer', async () => {
  for (const name of ['plugin:window|close', 'plugin:webview|print', 'plugin:app|version', 'plugin:event|nope']) {
    const r = await app.call(name, {});
    assert.equal(r.type, 'string');
    assert.equal(r.err, `command ${name} not allowed`);
  }
  assert.deepEqual(await app.call('plugin:event|emit', { event: 'x-unheard', payload: 1 }), { ok: null });
  assert.deepEqual(await app.call('plugin:event|emit_to', { target: { kind: 'Any' }, event: 'x-unheard' }), { ok: null });
  assert.deepEqual(await app.call('plugin:event|unlisten', { event: 'x-unheard', eventId: 999999 }), { ok: null });
  assert.match((await app.call('plugin:event|listen', { event: 'bad name', handler: 1 })).err, /invalid event name/);
});

test('events reach the page JSON-encoded, by target, and stop after unlisten', async () => {
  const id = await app.listen('x-echo');
  assert.equal(typeof id, 'number');
  const tricky = { text: `</script><script>window.pwned=1</script>'"\`\u2028\u2029\\`, list: [1, null, { deep: true }] };
  await app.invoke('plugin:event|emit', { event: 'x-echo', payload: tricky });
  await app.invoke('plugin:event|emit_to', { target: { kind: 'AnyLabel', label: 'main' }, event: 'x-echo', payload: 2 });
  await app.invoke('plugin:event|emit_to', { target: { kind: 'AnyLabel', label: 'elsewhere' }, event: 'x-echo', payload: 3 });
  await app.waitFor(async () => (await app.events('x-echo')).length >= 3, { what: 'three events' });
  assert.deepEqual(await app.events('x-echo'), [tricky, 2, 3]);
  assert.equal(await app.execute('return window.pwned'), null);

  // A listener of another label only hears emissions to that label.
  const other = await app.executeAsync(
    `const done = arguments[0]; const i = window.__VESSA_INTERNALS__;
     window.__otherHeard = [];
     const handler = i.transformCallback((e) => window.__otherHeard.push(e.payload));
     i.invoke('plugin:event|listen', { event: 'x-echo', target: { kind: 'AnyLabel', label: 'elsewhere' }, handler }).then(done);`,
  );
  assert.equal(typeof other, 'number');
  await app.invoke('plugin:event|emit_to', { target: { kind: 'AnyLabel', label: 'main' }, event: 'x-echo', payload: 4 });
  await app.waitFor(async () => (await app.events('x-echo')).length >= 4, { what: 'the fourth event' });
  await sleep(100);
  assert.deepEqual(await app.execute('return window.__otherHeard'), []);

  // unregisterListener + unlisten, as the page's vessaListen does.
  await app.execute(`window.__VESSA_EVENT_PLUGIN_INTERNALS__.unregisterListener('x-echo', arguments[0]);`, id);
  await app.invoke('plugin:event|unlisten', { event: 'x-echo', eventId: id });
  await app.invoke('plugin:event|emit', { event: 'x-echo', payload: 5 });
  await sleep(200);
  assert.deepEqual(await app.events('x-echo'), [tricky, 2, 3, 4]);
});

test('a reload drops the old page\'s listeners', async () => {
  // Listeners under many callback ids, as the old page might have left them.
  for (let handler = 0; handler < 40; handler++) {
    await app.invoke('plugin:event|listen', { event: 'x-stale', target: { kind: 'Any' }, handler });
  }
  await app.wd('POST', `/session/${app.sessionId}/refresh`, {});
  await app.waitFor(async () => app.execute("return document.readyState === 'complete' && !!window.__VESSA_INTERNALS__;").catch(() => false), {
    what: 'the reloaded page',
  });
  // The new page's callbacks start from the same small ids.
  await app.execute(
    `const i = window.__VESSA_INTERNALS__; window.__wrong = [];
     for (let n = 0; n < 40; n++) i.transformCallback((e) => window.__wrong.push(e));`,
  );
  await app.listen('x-fresh');
  await app.invoke('plugin:event|emit', { event: 'x-stale', payload: 'old' });
  await app.invoke('plugin:event|emit', { event: 'x-fresh', payload: 'new' });
  await app.waitFor(async () => (await app.events('x-fresh')).length > 0, { what: 'x-fresh' });
  await sleep(200);
  assert.deepEqual(await app.events('x-fresh'), ['new']);
  assert.deepEqual(await app.execute('return window.__wrong'), []);
});

test('a frame of another origin gets nothing from the command channel', async () => {
  await app.execute(
    `const f = document.createElement('iframe'); f.id = 'foreign'; f.sandbox = 'allow-scripts';
     f.srcdoc = '<p>embedded player</p>'; document.body.appendChild(f);`,
  );
  await app.waitFor(async () => app.execute(`const f = document.getElementById('foreign'); return !!(f && f.contentDocument === null);`), {
    what: 'the frame',
  });
  await sleep(300);
  const el = await app.wd('POST', `/session/${app.sessionId}/element`, { using: 'css selector', value: '#foreign' });
  await app.wd('POST', `/session/${app.sessionId}/frame`, { id: el });
  try {
    const seen = await app.execute(
      `let parentInternals;
       try { parentInternals = typeof parent.__VESSA_INTERNALS__; } catch (e) { parentInternals = e.name; }
       return { origin: String(window.origin), own: typeof window.__VESSA_INTERNALS__, marker: typeof window.__VESSA__, parentInternals,
                channel: !!(window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.sorvChannel) };`,
    );
    assert.deepEqual(seen, { origin: 'null', own: 'undefined', marker: 'undefined', parentInternals: 'SecurityError', channel: true });
    // The handler is visible to every frame; without the launch key every call is refused.
    const answers = await app.executeAsync(
      `const done = arguments[0]; const h = window.webkit.messageHandlers.sorvChannel;
       const tries = [
         JSON.stringify({ cmd: 'close_flush_done', args: {} }),
         JSON.stringify({ key: '0'.repeat(64), cmd: 'close_flush_done', args: {} }),
         JSON.stringify({ key: '', cmd: 'plugin:deep-link|get_current', args: {} }),
         'close_flush_done', 42, { cmd: 'close_flush_done' }];
       Promise.all(tries.map((m) => Promise.resolve().then(() => h.postMessage(m)).then((v) => String(v), (e) => 'rejected: ' + e))).then(done);`,
    );
    assert.equal(answers.length, 6);
    for (const a of answers) assert.ok(a === '{"err":"command channel: call refused"}' || a.startsWith('rejected'), a);
  } finally {
    await app.wd('POST', `/session/${app.sessionId}/frame/parent`, {});
    await app.execute(`document.getElementById('foreign').remove();`);
  }
});

test('the launch link is the current deep link', async () => {
  assert.deepEqual(await app.invoke('plugin:deep-link|get_current'), ['sorvalines://launch/abc']);
});

test('a second launch hands over its deep link and exits 0', async () => {
  await app.listen('deep-link://new-url');
  const link = 'nostr:npub1sg6plzptd64u62a878hep2kev88swjh3tw00gjsfl8f237lmu63q0uf63m';
  const second = await app.launchAgain(['--ignored-flag-free', link, 'https://not-a-deep-link.example']);
  assert.equal(second.code, 0, second.stderr);
  await app.waitFor(async () => (await app.events('deep-link://new-url')).length > 0, { what: 'the deep-link event' });
  assert.deepEqual(await app.events('deep-link://new-url'), [[link]]);
  assert.deepEqual(await app.invoke('plugin:deep-link|get_current'), [link]);
  assert.ok(await app.windowExists('Sorvalines'), 'the first window is still there');

  // A launch without links brings the window back and tells the page nothing.
  const third = await app.launchAgain([]);
  assert.equal(third.code, 0, third.stderr);
  await sleep(300);
  assert.equal((await app.events('deep-link://new-url')).length, 1);
});

test('a second launch brings a hidden window back', async () => {
  // Unmapped behind the toolkit's back, as a desktop may hide it.
  const ids = (await run('xdotool', ['search', '--name', '^Sorvalines$'], { env: app.env })).stdout.trim().split('\n');
  for (const id of ids.filter(Boolean)) await run('xdotool', ['windowunmap', id], { env: app.env, timeoutMs: 5000 });
  await app.waitFor(async () => !(await app.windowExists()), { what: 'the window to be hidden' });
  const again = await app.launchAgain([]);
  assert.equal(again.code, 0, again.stderr);
  await app.waitFor(async () => app.windowExists(), { what: 'the window to come back' });
  assert.equal(await app.execute('return document.visibilityState'), 'visible');
});

test('the deep-link schemes are registered with the desktop', async () => {
  const entry = join(app.env.XDG_DATA_HOME, 'applications', 'sorvalines-handler.desktop');
  assert.ok(existsSync(entry));
  const text = readFileSync(entry, 'utf8');
  assert.match(text, /^MimeType=x-scheme-handler\/sorvalines;x-scheme-handler\/nostr;$/m);
  assert.ok(text.includes(`Exec="${app.binary}" %u`), text);
  // xdg-mime runs in the background and makes the entry the schemes' handler.
  const mimeapps = join(app.env.XDG_CONFIG_HOME, 'mimeapps.list');
  const registered = () => existsSync(mimeapps) && readFileSync(mimeapps, 'utf8');
  await app.waitFor(async () => /x-scheme-handler\/nostr=sorvalines-handler\.desktop/.test(registered() || ''), {
    what: 'mimeapps.list',
  });
  assert.match(registered(), /x-scheme-handler\/sorvalines=sorvalines-handler\.desktop/);
});
