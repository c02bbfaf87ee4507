// Writing and publishing in Chromium: log in with a key, write a note with
// the undo keys, preview it with Ctrl+Enter and confirm; the note reaches a
// loopback relay that stands in for every public relay name, signed by the
// user. Screenshots of the compose dialog and the preview.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { runnerImport } from 'vite';
import { generateSecretKey, getPublicKey, nip19, verifyEvent } from 'nostr-tools';
import { launchBrowser, makeTestCertificates, shotPath, startSite } from './rig.mjs';

let site;
let relay;
let browser;
let work;
const sk = generateSecretKey();
const pk = getPublicKey(sk);

before(async () => {
  work = mkdtempSync(join(tmpdir(), 'sorv-compose-'));
  const certs = makeTestCertificates(work);
  const { module } = await runnerImport(fileURLToPath(new URL('../rig/relay.ts', import.meta.url)), { configFile: false, logLevel: 'error' });
  relay = await module.startTestRelay({ tls: { key: certs.key, cert: certs.cert } });
  site = await startSite();
  // Every relay name the page may use (defaults, indexers, profile relays) reaches the loopback relay.
  browser = await launchBrowser({ hostRules: `MAP * 127.0.0.1:${relay.port}, EXCLUDE localhost` });
});

after(async () => {
  await browser?.close();
  await relay?.close();
  await site?.close();
  if (work) rmSync(work, { recursive: true, force: true });
});

test('a note written with the undo keys and Ctrl+Enter is previewed, confirmed and published', async () => {
  const { page, errors } = browser;
  await page.goto(`${site.origin}/`, { waitUntil: 'load' });
  await page.getByText('Not recommended').click();
  await page.getByRole('button', { name: 'Log in with nsec' }).first().click();
  await page.getByLabel('Secret key (nsec)').fill(nip19.nsecEncode(sk));
  await page.getByRole('button', { name: 'Log in with nsec' }).last().click();

  await page.getByRole('button', { name: 'New post' }).click();
  const field = page.getByRole('textbox', { name: 'New Post' });
  await field.waitFor();
  await field.pressSequentially('Hello from the test #Compose');
  await page.waitForTimeout(600);
  await field.pressSequentially(' — typo');
  await page.keyboard.press('Control+z');
  assert.equal(await field.inputValue(), 'Hello from the test #Compose');
  await page.keyboard.press('Control+y');
  assert.equal(await field.inputValue(), 'Hello from the test #Compose — typo');
  await page.keyboard.press('Control+z');
  await page.screenshot({ path: shotPath('compose-dialog') });

  // The mention list floats at the caret: just under the line being typed, not under the field.
  await field.press('End');
  await field.pressSequentially(' @');
  const list = page.getByTestId('mention-list');
  await list.waitFor();
  const [fieldBox, listBox] = [await field.boundingBox(), await list.boundingBox()];
  assert.ok(listBox.y > fieldBox.y && listBox.y < fieldBox.y + 80, `list at ${listBox.y}, field at ${fieldBox.y}`);
  assert.ok(listBox.x > fieldBox.x + 100, 'the list starts at the caret, right of the text');
  await page.screenshot({ path: shotPath('compose-mention-list') });
  await field.press('Backspace');
  await field.press('Backspace');
  assert.equal(await field.inputValue(), 'Hello from the test #Compose');

  await page.keyboard.press('Control+Enter');
  await page.getByTestId('compose-preview').waitFor();
  await page.getByText('This is how your note will appear. Nothing is posted until you confirm.').waitFor();
  await page.screenshot({ path: shotPath('compose-preview') });
  await page.getByRole('button', { name: 'Confirm post' }).click();
  await page.getByText('Note posted', { exact: true }).waitFor({ timeout: 20_000 });
  await page.screenshot({ path: shotPath('compose-posted') });

  const posted = relay.events().find((e) => e.kind === 1 && e.pubkey === pk);
  assert.ok(posted, 'the note reached the relay');
  assert.equal(posted.content, 'Hello from the test #Compose');
  assert.deepEqual(posted.tags.filter((t) => t[0] === 't'), [['t', 'compose']]);
  assert.ok(verifyEvent({ ...posted }));
  assert.deepEqual(errors, []);
});

test('an anonymous post that no relay accepts is confirmed first, then reported, and the text stays', async () => {
  const { page, errors } = browser;
  relay.switches.rejectWith = 'blocked: test relay refuses';
  try {
    await page.getByRole('button', { name: 'New post' }).click();
    const field = page.getByRole('textbox', { name: 'New Post' });
    await field.fill('Nobody will take this');
    await page.getByRole('button', { name: /Anonymous/ }).click();
    await page.getByText(/Posting anonymously — signed by a throwaway key/).waitFor();
    await page.getByRole('button', { name: 'Preview' }).click();
    await page.getByRole('button', { name: 'Confirm anonymous post' }).click();
    await page.getByRole('alertdialog').getByText('Post ANONYMOUSLY?').waitFor();
    await page.getByRole('button', { name: 'Post anonymously' }).click();
    await page.getByText('Failed to post', { exact: true }).waitFor({ timeout: 20_000 });
    await page.getByText('Could not send to any relay (0 of 5 relays accepted it). Please check your connection and try again.', { exact: true }).waitFor();
    await page.screenshot({ path: shotPath('compose-anon-refused') });
    assert.equal(await field.inputValue(), 'Nobody will take this');
    assert.equal(relay.events().filter((e) => e.content === 'Nobody will take this').length, 0);
    assert.deepEqual(errors, []);
  } finally {
    relay.switches.rejectWith = null;
  }
});
