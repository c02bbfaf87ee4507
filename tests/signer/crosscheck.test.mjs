// The signing and encryption commands cross-checked with nostr-tools: signed
// events verify, and NIP-04 / NIP-44 messages decrypt in both directions.
// Runs inside with_keyring.sh (a private gnome-keyring); no dialog program is
// on the driver's PATH, so only non-sensitive kinds are signed here.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startTool } from './tool.mjs';

const require = createRequire(join(process.env.SORV_TEST_NODE_DIR, 'package.json'));
const { generateSecretKey, getPublicKey, verifyEvent, nip04, nip44, nip19 } = require('nostr-tools');
const { bytesToHex } = require('@noble/hashes/utils');

const emptyPath = mkdtempSync(join(tmpdir(), 'sorv-nodialog-'));
const tool = startTool(process.env.SIGNER_TOOL, { PATH: emptyPath });

const ours = generateSecretKey();
const ourPub = getPublicKey(ours);
const peer = generateSecretKey();
const peerPub = getPublicKey(peer);

before(async () => {
  await tool.call('keychain_store', { key: `nsec:${ourPub}`, value: nip19.nsecEncode(ours) });
});
after(async () => {
  await tool.close();
  rmSync(emptyPath, { recursive: true, force: true });
});

test('a signed event verifies with nostr-tools', async () => {
  const unsigned = {
    kind: 7,
    content: '🤙 ünïcødé "quoted" \\ and \n newline',
    tags: [['e', 'a'.repeat(64), 'wss://relay.example'], ['p', peerPub], ['emoji', 'x', '']],
    created_at: 1_700_000_000,
    pubkey: peerPub, // ignored
  };
  const ev = await tool.call('sign_event', { pubkey: ourPub, unsigned });
  assert.equal(ev.pubkey, ourPub);
  assert.deepEqual(ev.tags, unsigned.tags);
  assert.equal(ev.content, unsigned.content);
  assert.equal(ev.created_at, unsigned.created_at);
  assert.deepEqual(Object.keys(ev).sort(), ['content', 'created_at', 'id', 'kind', 'pubkey', 'sig', 'tags']);
  assert.equal(verifyEvent({ ...ev }), true);
  // Tampering is caught by the same check.
  assert.equal(verifyEvent({ ...ev, content: 'other' }), false);

  const recent = await tool.call('signer_recent_signed');
  assert.equal(recent[0].kind, 7);
  assert.equal(recent[0].preview, 'Sign an event of kind 7 (reaction (like)).');
});

test('a sensitive kind is refused without a dialog program', async () => {
  await assert.rejects(tool.call('sign_event', { pubkey: ourPub, unsigned: { kind: 1, content: 'hi' } }),
    /^Error: Confirmation dialog not available on this system/);
});

const texts = ['hello', 'ünïcødé 🤙 text', 'x'.repeat(5000), 'line\nbreaks\r\nand "quotes"'];

test('NIP-04 round trips with nostr-tools in both directions', async () => {
  for (const plaintext of texts) {
    const sent = await tool.call('nip04_encrypt', { pubkey: ourPub, peerPubkey: peerPub, plaintext });
    assert.match(sent, /^[A-Za-z0-9+/=]+\?iv=[A-Za-z0-9+/=]{24}$/);
    assert.equal(nip04.decrypt(peer, ourPub, sent), plaintext);

    const received = nip04.encrypt(peer, ourPub, plaintext);
    assert.equal(await tool.call('nip04_decrypt', { pubkey: ourPub, peerPubkey: peerPub, ciphertext: received }), plaintext);
  }
});

test('NIP-44 round trips with nostr-tools in both directions', async () => {
  const key = nip44.v2.utils.getConversationKey(peer, ourPub);
  for (const plaintext of texts) {
    const sent = await tool.call('nip44_encrypt', { pubkey: ourPub, peerPubkey: nip19.npubEncode(peerPub), plaintext });
    assert.equal(nip44.v2.decrypt(sent, key), plaintext);

    const received = nip44.v2.encrypt(plaintext, key);
    assert.equal(await tool.call('nip44_decrypt', { pubkey: ourPub, peerPubkey: peerPub.toUpperCase(), ciphertext: received }), plaintext);
  }
});

test('peer key and ciphertext errors', async () => {
  for (const cmd of ['nip04_encrypt', 'nip44_encrypt']) {
    await assert.rejects(tool.call(cmd, { pubkey: ourPub, peerPubkey: peerPub.slice(1), plaintext: 'x' }),
      { message: 'invalid peer pubkey' });
  }
  const other = generateSecretKey();
  const foreign44 = nip44.v2.encrypt('not for you', nip44.v2.utils.getConversationKey(other, peerPub));
  await assert.rejects(tool.call('nip44_decrypt', { pubkey: ourPub, peerPubkey: peerPub, ciphertext: foreign44 }),
    /^Error: nip44 decrypt: /);
  const foreign04 = nip04.encrypt(other, peerPub, 'not for you');
  await assert.rejects(tool.call('nip04_decrypt', { pubkey: ourPub, peerPubkey: peerPub, ciphertext: foreign04 }),
    /^Error: nip04 decrypt: /);
  const missing = bytesToHex(generateSecretKey());
  await assert.rejects(tool.call('nip44_encrypt', { pubkey: getPublicKey(Buffer.from(missing, 'hex')), peerPubkey: 'bad', plaintext: 'x' }),
    { message: 'no key in keychain for this pubkey' });
});
