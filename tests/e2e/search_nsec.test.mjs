// A search with a secret key typed into it, in the real program: the search
// tab refuses it and nothing that carries it reaches any relay. The built-in
// relay names (search relays included) are answered by relays of our own on
// 127.0.0.1:443; the file runs under netns.sh.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startApp, sleep } from './lib/app.mjs';
import { startKeyring } from './lib/keyring.mjs';
import { nostr, startRelays, testCa } from './lib/relays443.mjs';
import { Page } from './lib/page.mjs';

const DATA = '.local/share/app.sorvalines.desktop';
const REFUSAL = 'Refusing to search a private key (nsec)';

let dir;
let tls;
let bundle;
before(() => {
  dir = mkdtempSync(join(tmpdir(), 'sorv-search-nsec-'));
  tls = testCa(dir);
  bundle = join(dir, 'bundle.crt');
  writeFileSync(bundle, readFileSync('/etc/ssl/certs/ca-certificates.crt', 'utf8') + '\n' + readFileSync(tls.caFile, 'utf8'));
});
after(() => {
  if (dir) rmSync(dir, { recursive: true, force: true });
});

const button = (text) => `//button[normalize-space()=${JSON.stringify(text)}]`;

test('a search with an nsec typed is refused and sends nothing that carries it', { timeout: 150000 }, async () => {
  const sk = nostr.generateSecretKey();
  const nsec = nostr.nip19.nsecEncode(sk);
  // A second key stands for a secret pasted by mistake into the search.
  const pasted = nostr.nip19.nsecEncode(nostr.generateSecretKey());
  const relays = await startRelays(tls, () => []);
  let app;
  let keyring;
  try {
    app = await startApp({
      env: { SSL_CERT_FILE: tls.caFile },
      files: { [`${DATA}/settings.json`]: '{"fileLogging":true}' },
      wrap: ['unshare', '-m', 'sh', '-c', `mount --bind ${bundle} /etc/ssl/certs/ca-certificates.crt && exec "$0" "$@"`],
    });
    keyring = await startKeyring(app);
    const page = new Page(app);
    await page.click("//summary[normalize-space()='Not recommended']");
    await page.click(button('Log in with nsec'));
    await page.type("//input[@type='password']", nsec);
    await page.click(button('Log in with nsec'));
    await page.find("//nav[@aria-label='Tabs']", 40000);
    // Let the start-up reads settle (and an onboarding user reach Discover) before searching.
    await sleep(3000);

    await page.click("//header//button[@aria-label='Search']");
    const field = "//form[@role='search']//input[@placeholder]";
    await page.type(field, pasted);
    await page.click("//form[@role='search']//button[@type='submit']");
    await app.waitFor(async () => (await page.text("form[role='search'] [role='status']")) === REFUSAL, { timeoutMs: 15000, what: 'the refusal' });

    // The same secret in the advanced "From" field, and in any case.
    await page.click(button('More options'));
    await page.type("//label[contains(., 'From (npub')]//input", pasted.toUpperCase());
    await page.click("//form[@role='search']//button[@type='submit']");
    await app.waitFor(async () => (await page.text("form[role='search'] [role='status']")) === REFUSAL, { timeoutMs: 15000, what: 'the refusal' });
    await sleep(2000);
    await app.screenshot('search-nsec-refused');
    assert.equal(await page.text("[data-tab^='search:']"), 'Search', 'the tab label does not show the secret');

    const seen = JSON.stringify({ reqs: relays.seen.reqs, events: relays.seen.events }).toLowerCase();
    assert.ok(relays.seen.reqs.length > 0, 'the program did talk to the relays');
    assert.ok(!seen.includes('nsec1'), 'no request carried an nsec');
    assert.equal(relays.seen.reqs.filter((r) => r.filters.some((f) => 'search' in f)).length, 0, 'no full-text search was asked');
    const log = join(app.env.XDG_DATA_HOME, 'app.sorvalines.desktop', 'debug.log');
    assert.ok(!existsSync(log) || !readFileSync(log, 'utf8').toLowerCase().includes(pasted), 'the pasted secret is not in the log');
  } finally {
    await keyring?.stop();
    await app?.close();
    await relays.close();
  }
});
