// The page key store in Chromium: a key logged in with the nsec panel is
// kept encrypted under a non-extractable AES-GCM key, survives a reload, and
// an entry that no longer decrypts is logged as needing a new login.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { launchBrowser, startSite, webDir } from './rig.mjs';

const { generateSecretKey, getPublicKey, nip19 } = createRequire(join(webDir, 'package.json'))('nostr-tools');

const sk = generateSecretKey();
const NSEC = nip19.nsecEncode(sk);
const PUBKEY = getPublicKey(sk);
const HEX = Buffer.from(sk).toString('hex');

let site;
let browser;
const consoleLines = [];
before(async () => {
  site = await startSite();
  browser = await launchBrowser();
  browser.page.on('console', (m) => consoleLines.push(m.text()));
});
after(async () => {
  await browser?.close();
  await site?.close();
});

/** The stored entry of the account, examined inside the page with its own key object. */
function inspectEntry(page) {
  return page.evaluate(
    (pubkey) =>
      new Promise((resolve, reject) => {
        const open = indexedDB.open('sorvaline-keys');
        open.onerror = () => reject(open.error);
        open.onsuccess = () => {
          const get = open.result.transaction('nsec', 'readonly').objectStore('nsec').get(pubkey);
          get.onerror = () => reject(get.error);
          get.onsuccess = async () => {
            open.result.close();
            const e = get.result;
            if (!e) return resolve(null);
            const exported = await crypto.subtle.exportKey('raw', e.key).then(
              () => 'exported',
              (err) => err.name,
            );
            const plain = await crypto.subtle.decrypt({ name: 'AES-GCM', iv: e.iv }, e.key, e.ciphertext).then(
              (b) => new TextDecoder().decode(b),
              (err) => `failed: ${err.name}`,
            );
            resolve({
              isCryptoKey: e.key instanceof CryptoKey,
              extractable: e.key.extractable,
              algorithm: { name: e.key.algorithm.name, length: e.key.algorithm.length },
              usages: [...e.key.usages].sort(),
              ivLength: e.iv.byteLength,
              exported,
              plain,
              ciphertextHex: Array.from(new Uint8Array(e.ciphertext), (b) => b.toString(16).padStart(2, '0')).join(''),
            });
          };
        };
      }),
    PUBKEY,
  );
}

/** localStorage, sessionStorage and the page store as one text. */
function pageStorageText(page) {
  return page.evaluate(async () => {
    const req = (r) => new Promise((res, rej) => { r.onsuccess = () => res(r.result); r.onerror = () => rej(r.error); });
    const out = [JSON.stringify({ ...localStorage }), JSON.stringify({ ...sessionStorage })];
    for (const { name } of await indexedDB.databases()) {
      if (name === 'sorvaline-keys') continue; // examined on its own
      const db = await req(indexedDB.open(name));
      for (const store of db.objectStoreNames) {
        out.push(JSON.stringify(await req(db.transaction(store, 'readonly').objectStore(store).getAll())));
      }
      db.close();
    }
    return out.join('\n');
  });
}

test('an nsec login is kept encrypted under a non-extractable key and survives a reload', async () => {
  const { page } = browser;
  await page.goto(`${site.origin}/`, { waitUntil: 'load' });
  await page.getByText('Not recommended').click();
  await page.getByRole('button', { name: 'Log in with nsec' }).click();
  await page.getByLabel('Secret key (nsec)').fill(`  ${NSEC}  `);
  await page.getByRole('button', { name: 'Log in with nsec' }).click();
  await page.getByRole('button', { name: 'Account menu' }).waitFor();

  const logins = await page.evaluate(() => JSON.parse(localStorage.getItem('sorvaline:login')));
  assert.deepEqual(logins.map((l) => [l.id, l.type, l.data]), [[`nsec:${PUBKEY}`, 'nsec', { nsec: '' }]]);

  const entry = await inspectEntry(page);
  assert.deepEqual(
    { ...entry, plain: undefined, ciphertextHex: undefined },
    {
      isCryptoKey: true,
      extractable: false,
      algorithm: { name: 'AES-GCM', length: 256 },
      usages: ['decrypt', 'encrypt'],
      ivLength: 12,
      exported: 'InvalidAccessError',
      plain: undefined,
      ciphertextHex: undefined,
    },
  );
  assert.equal(entry.plain, NSEC);
  const storage = await pageStorageText(page);
  for (const secret of [NSEC, HEX]) assert.ok(!storage.includes(secret) && !entry.ciphertextHex.includes(secret));

  await page.reload({ waitUntil: 'load' });
  await page.getByRole('button', { name: 'Account menu' }).waitFor();
  assert.equal((await inspectEntry(page)).plain, NSEC);
  assert.ok(!consoleLines.some((l) => l.includes('[keystore]')), consoleLines.join('\n'));
  await browser.screenshot('keystore-logged-in');
});

test('an entry that no longer decrypts shows the re-login error', async () => {
  const { page } = browser;
  // Flip one byte of the ciphertext: AES-GCM's tag check then fails.
  await page.evaluate(
    (pubkey) =>
      new Promise((resolve, reject) => {
        const open = indexedDB.open('sorvaline-keys');
        open.onsuccess = () => {
          const store = open.result.transaction('nsec', 'readwrite').objectStore('nsec');
          const get = store.get(pubkey);
          get.onsuccess = () => {
            const e = get.result;
            const bytes = new Uint8Array(e.ciphertext.slice(0));
            bytes[0] ^= 0xff;
            const put = store.put({ ...e, ciphertext: bytes.buffer }, pubkey);
            put.onsuccess = () => {
              open.result.close();
              resolve(null);
            };
            put.onerror = () => reject(put.error);
          };
          get.onerror = () => reject(get.error);
        };
        open.onerror = () => reject(open.error);
      }),
    PUBKEY,
  );
  consoleLines.length = 0;
  await page.reload({ waitUntil: 'load' });
  await page.getByRole('button', { name: 'Account menu' }).waitFor();
  assert.ok((await inspectEntry(page)).plain.startsWith('failed'));
  await page.getByText('No key material available for this account — please log in again.', { exact: true }).waitFor({ timeout: 10_000 });
  const relogin = `[keystore] Failed to decrypt nsec for ${PUBKEY.slice(0, 8)}… — account will require re-login:`;
  assert.ok(consoleLines.some((l) => l.startsWith(relogin)), consoleLines.join('\n'));
  assert.ok(!consoleLines.some((l) => l.includes(NSEC) || l.includes(HEX)));
  await browser.screenshot('keystore-relogin');
});
