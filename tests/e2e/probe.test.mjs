// The window shell and dispatcher with a probe table (probe/shell_probe.cpp):
// async rows answer from runtime threads through the main loop, many calls
// at once each get their own answer, and a slow async call delays no sync one.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startApp, sleep } from './lib/app.mjs';

let app;
before(async () => {
  app = await startApp({ binary: process.env.SORV_SHELL_PROBE });
});
after(async () => {
  await app?.close();
});

test('async rows answer values and error texts from the runtime', async () => {
  assert.deepEqual(await app.call('probe_async', { a: [1, 'x'], delayMs: 20 }), { ok: { a: [1, 'x'], delayMs: 20 } });
  assert.deepEqual(await app.call('probe_async', { fail: 'relay said no', delayMs: 5 }), { err: 'relay said no', type: 'string' });
  assert.deepEqual(await app.call('probe_async', { delayMs: -1 }), {
    err: 'invalid args `delayMs` for command `probe_async`: invalid type: integer -1, expected a non-negative integer or null',
    type: 'string',
  });
  assert.deepEqual(await app.call('probe_async_dropped'), { err: 'command probe_async_dropped ended without a reply', type: 'string' });
});

test('concurrent calls each get their own answer', async () => {
  const answers = await app.executeAsync(
    `const done = arguments[0]; const i = window.__VESSA_INTERNALS__;
     const calls = [];
     for (let n = 0; n < 40; n++) {
       calls.push(n % 2 ? i.invoke('probe_async', { n, delayMs: (n * 7) % 30 }).then((v) => v.n)
                        : i.invoke('probe_sync', { text: 's' + n }));
     }
     Promise.all(calls).then(done, (e) => done(String(e)));`,
  );
  assert.deepEqual(answers, Array.from({ length: 40 }, (_, n) => (n % 2 ? n : 's' + n)));
});

test('a slow async call does not hold sync calls back', async () => {
  const r = await app.executeAsync(
    `const done = arguments[0]; const i = window.__VESSA_INTERNALS__;
     const t0 = performance.now();
     const slow = i.invoke('probe_async', { delayMs: 3000 }).then(() => performance.now() - t0);
     i.invoke('probe_sync', { text: 'quick' }).then(async (v) => {
       const quick = performance.now() - t0;
       done({ v, quick, slow: await slow });
     });`,
  );
  assert.equal(r.v, 'quick');
  assert.ok(r.quick < 1500, `sync answer after ${r.quick} ms`);
  assert.ok(r.slow >= 3000, `slow answer after ${r.slow} ms`);
});

test('events emitted from a runtime thread reach the page', async () => {
  await app.listen('relay-probe');
  await app.invoke('probe_emit', { event: 'relay-probe', payload: { events: [{ id: 'a' }], done: true } });
  await app.waitFor(async () => (await app.events('relay-probe')).length > 0, { what: 'relay-probe' });
  assert.deepEqual(await app.events('relay-probe'), [{ events: [{ id: 'a' }], done: true }]);
  await sleep(10);
});
