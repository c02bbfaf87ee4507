// The confirmation dialog drawn by the real zenity on a private X server,
// its buttons pressed with xdotool; keys in a private gnome-keyring.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { startTool } from './tool.mjs';
import { pressInDialog } from '../e2e/lib/keyring.mjs';

const require = createRequire(join(process.env.SORV_TEST_NODE_DIR, 'package.json'));
const { generateSecretKey, getPublicKey, verifyEvent, nip19 } = require('nostr-tools');

const tool = startTool(process.env.SIGNER_TOOL);
const sk = generateSecretKey();
const pub = getPublicKey(sk);

before(async () => {
  await tool.call('keychain_store', { key: `nsec:${pub}`, value: nip19.nsecEncode(sk) });
});
after(() => tool.close());

// Waits for the confirmation window, focuses it and types the keys. Cancel
// has the focus first; Tab reaches "Approve", Shift+Tab "Approve for this
// session". This process runs on the test's own X server.
const press = (keys) => pressInDialog({ env: process.env }, 'confirm signing', keys);

const note = (content) => ({ kind: 1, content, tags: [], created_at: 1_700_000_000 });

test('zenity buttons: cancel, approve once, approve for the session', async () => {
  await tool.call('signer_clear_approvals');
  const markup = '<b>bold</b> & <span foreground="red">not red</span> \\n';

  // Closing the dialog (Escape) is a cancel. The handler is attached before
  // the key is pressed.
  const cancelled = assert.rejects(tool.call('sign_event', { pubkey: pub, unsigned: note(markup) }),
    { message: 'Signing cancelled by the user' });
  await press(['Escape']);
  await cancelled;

  // Cancel holds the focus when the dialog opens: one Tab reaches Approve.
  const once = tool.call('sign_event', { pubkey: pub, unsigned: note(markup) });
  await press(['Tab', 'Return']);
  const ev = await once;
  assert.equal(ev.content, markup);
  assert.equal(verifyEvent(ev), true);
  assert.deepEqual(await tool.call('signer_approvals'), []);

  const session = tool.call('sign_event', { pubkey: pub, unsigned: note('session') });
  await press(['shift+Tab', 'Return']);
  assert.equal(verifyEvent(await session), true);
  assert.deepEqual(await tool.call('signer_approvals'), [1]);

  // Approved for the session: signed with no window shown.
  assert.equal(verifyEvent(await tool.call('sign_event', { pubkey: pub, unsigned: note('quiet') })), true);
  const recent = await tool.call('signer_recent_signed');
  assert.deepEqual(recent.map((e) => e.preview), Array(3).fill('Post a new note:'));
});
