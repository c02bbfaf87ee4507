// The page's key-value store on the program's own scheme outlives the program:
// a value the page stored (its file-logging decision) is read back at the next
// start and acted on; and the link the program was launched with opens its route.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startApp } from './lib/app.mjs';

const NPUB = 'npub1sg6plzptd64u62a878hep2kev88swjh3tw00gjsfl8f237lmu63q0uf63m';
const KEY = 'desktop:sorvaline:file-logging';

// Reads one value of the page's store straight from IndexedDB (test side only).
function storedValue(app, key) {
  return app.executeAsync(
    `const [key, done] = arguments;
     const open = indexedDB.open('sorvaline');
     open.onerror = () => done('open failed');
     open.onsuccess = () => {
       const db = open.result;
       try {
         const get = db.transaction('kv', 'readonly').objectStore('kv').get(key);
         get.onsuccess = () => { db.close(); done(get.result === undefined ? null : get.result); };
         get.onerror = () => { db.close(); done('get failed'); };
       } catch (e) { db.close(); done('no store: ' + e); }
     };`,
    key,
  );
}

test('a stored value survives a restart and is acted on', async () => {
  const home = mkdtempSync(join(tmpdir(), 'sorv-page-home-'));
  const dataDir = join(home, '.local/share/app.sorvalines.desktop');
  const settings = join(dataDir, 'settings.json');
  const debugLog = () => (existsSync(join(dataDir, 'debug.log')) ? readFileSync(join(dataDir, 'debug.log'), 'utf8') : '');
  try {
    const first = await startApp({ home, files: { '.local/share/app.sorvalines.desktop/settings.json': '{"fileLogging":true}' } });
    try {
      // The decision is stored before the session-start line is written.
      await first.waitFor(async () => debugLog().includes('--- session start '), { what: 'the first session' });
      assert.equal(await storedValue(first, KEY), 'true');
      await first.requestClose();
      await first.waitFor(async () => !(await first.windowExists()), { what: 'the first program to close' });
    } finally {
      await first.close();
    }

    // Logging switched off natively while the program was closed.
    writeFileSync(settings, '{"fileLogging":false}');
    writeFileSync(join(dataDir, 'debug.log'), '');

    const second = await startApp({ home, args: [`nostr:${NPUB}`] });
    try {
      await second.waitFor(async () => debugLog().includes('--- session start '), { what: 'the second session' });
      assert.equal(await storedValue(second, KEY), 'true');
      assert.equal(await second.invoke('get_file_logging'), true);
      assert.equal(JSON.parse(readFileSync(settings, 'utf8')).fileLogging, true);
      // The session-start line is the first line of the new session.
      assert.match(debugLog(), /^--- session start \S+Z ---\n/);
      await second.waitFor(async () => (await second.execute('return location.pathname')) === `/${NPUB}`, {
        what: 'the launch link route',
      });
    } finally {
      await second.close();
    }
  } finally {
    rmSync(home, { recursive: true, force: true });
  }
});
