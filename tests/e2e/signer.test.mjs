// The real program with a gnome-keyring Secret Service on its session bus:
// a key stored through the page's invoke signs a note (confirmed in the real
// zenity dialog, pressed with xdotool) and the event verifies with nostr-tools.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { startApp, CommandError } from './lib/app.mjs';
import { startKeyring, pressInDialog } from './lib/keyring.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const nodeDir = process.env.SORV_TEST_NODE_DIR || join(here, '..', 'node');
const require = createRequire(join(nodeDir, 'package.json'));
const { generateSecretKey, getPublicKey, verifyEvent, nip19, nip44 } = require('nostr-tools');

test('keys stored in the Secret Service sign and decrypt through the page', { timeout: 180000 }, async () => {
  const app = await startApp();
  let keyring;
  try {
    keyring = await startKeyring(app);
    const sk = generateSecretKey();
    const pub = getPublicKey(sk);

    assert.equal(await app.invoke('keychain_has', { key: `nsec:${pub}` }), false);
    assert.equal(await app.invoke('keychain_store', { key: `nsec:${pub}`, value: nip19.nsecEncode(sk) }), null);
    assert.deepEqual(await app.invoke('keychain_list_accounts'), [pub]);
    // The key leaves the store only after the user says so in a native dialog
    // ("Cancel" has the focus; Tab reaches "Reveal").
    const cancelled = app.call('keychain_export_nsec', { pubkey: pub });
    await pressInDialog(app, 'reveal secret key', ['Escape']);
    assert.deepEqual(await cancelled, { err: 'Key export cancelled by the user', type: 'string' });
    const revealed = app.invoke('keychain_export_nsec', { pubkey: pub });
    await pressInDialog(app, 'reveal secret key', ['Tab', 'Return']);
    assert.equal(await revealed, nip19.nsecEncode(sk));
    // No entry: answered at once, nobody asked.
    assert.deepEqual(await app.call('keychain_export_nsec', { pubkey: getPublicKey(generateSecretKey()) }),
      { err: 'No key for this account in the OS keychain.', type: 'string' });

    // A note needs the user's confirmation.
    const unsigned = { kind: 1, content: 'hello from the desktop <b>app</b>', tags: [['t', 'test']], created_at: 1_700_000_000 };
    const pending = app.invoke('sign_event', { pubkey: pub, unsigned });
    await pressInDialog(app, 'confirm signing', ['Tab', 'Return']);
    const ev = await pending;
    assert.equal(ev.pubkey, pub);
    assert.equal(ev.content, unsigned.content);
    assert.equal(verifyEvent(ev), true);

    const recent = await app.invoke('signer_recent_signed');
    assert.deepEqual(recent.map((e) => [e.kind, e.preview]), [[1, 'Post a new note:']]);
    // The entries reach the page with their members in order (read in the
    // page: WebDriver's own transport does not keep member order).
    const keys = await app.executeAsync(
      `const done = arguments[0];
       window.__VESSA_INTERNALS__.invoke('signer_recent_signed').then((r) => done(Object.keys(r[0])), (e) => done(String(e)));`,
    );
    assert.deepEqual(keys, ['kind', 'at', 'preview']);
    assert.deepEqual(await app.invoke('signer_approvals'), []);

    // A reaction is signed without asking.
    const reaction = await app.invoke('sign_event', { pubkey: pub, unsigned: { kind: 7, content: '+', tags: [['e', ev.id]] } });
    assert.equal(verifyEvent(reaction), true);

    // NIP-44 with nostr-tools on the other side.
    const peer = generateSecretKey();
    const key = nip44.v2.utils.getConversationKey(peer, pub);
    const sealed = await app.invoke('nip44_encrypt', { pubkey: pub, peerPubkey: getPublicKey(peer), plaintext: 'psst' });
    assert.equal(nip44.v2.decrypt(sealed, key), 'psst');
    assert.equal(await app.invoke('nip44_decrypt', { pubkey: pub, peerPubkey: getPublicKey(peer), ciphertext: nip44.v2.encrypt('back', key) }), 'back');

    // Argument errors name the key; the secret store's texts pass unchanged.
    await assert.rejects(app.invoke('nip44_decrypt', { pubkey: pub }), (e) => e instanceof CommandError && /peerPubkey/.test(e.text));
    await assert.rejects(app.invoke('keychain_store', { key: `npub:${pub}`, value: 'x' }), { text: "keychain key must be 'nsec:<pubkey>'" });

    assert.equal(await app.invoke('keychain_delete', { key: `nsec:${pub}` }), null);
    assert.deepEqual(await app.invoke('keychain_list_accounts'), []);
    await assert.rejects(app.invoke('sign_event', { pubkey: pub, unsigned }), { text: 'no key in keychain for this pubkey' });

    // Nothing secret reached the program's output.
    const log = app.log();
    assert.ok(!log.includes(nip19.nsecEncode(sk)) && !log.includes('psst'), 'secret material in the program output');
  } finally {
    await keyring?.stop();
    await app.close();
  }
});
