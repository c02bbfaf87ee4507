import { NSecSigner } from '@nostrify/nostrify';
import type { NostrEvent } from '@nostrify/types';
import { generateSecretKey, getPublicKey, verifyEvent } from 'nostr-tools';
import { describe, expect, it } from 'vitest';
import { PUBLISH_PROXY_REFUSAL } from '../../src/relay';
import { NOT_SENT, OTHER_ACCOUNT, saveProfile, type SaveDeps } from '../../src/profile/profileSave';

const sk = generateSecretKey();
const pubkey = getPublicKey(sk);

type Outcome = 'ok' | 'fail';
function deps(publish: Outcome[], direct: Outcome, opts: Partial<SaveDeps> = {}) {
  const sent: Array<[string, NostrEvent]> = [];
  let signed = 0;
  const signer = new NSecSigner(sk);
  const d: SaveDeps = {
    pubkey,
    signer: { signEvent: (t) => (signed++, signer.signEvent(t)) },
    sendPublish: async (e) => {
      sent.push(['publish', e]);
      if (publish.shift() !== 'ok') throw new Error('Could not send to any relay');
    },
    sendDirect: async (e) => {
      sent.push(['direct', e]);
      if (direct !== 'ok') throw new Error('direct failed');
    },
    unprotected: async () => false,
    confirm: async () => true,
    sleep: async () => {},
    ...opts,
  };
  return { d, sent, signs: () => signed };
}

describe('saving the profile', () => {
  it.each<[string, Outcome[], Outcome, string[], string | null]>([
    ['first publish works', ['ok'], 'ok', ['publish'], null],
    ['retry works', ['fail', 'ok'], 'ok', ['publish', 'publish'], null],
    ['direct send works', ['fail', 'fail'], 'ok', ['publish', 'publish', 'direct'], null],
    ['everything fails: the second error', ['fail', 'fail'], 'fail', ['publish', 'publish', 'direct'], 'Could not send to any relay'],
  ])('%s', async (_n, publish, direct, roads, error) => {
    const { d, sent, signs } = deps(publish, direct);
    const run = saveProfile({ name: 'al' }, d);
    if (error) await expect(run).rejects.toThrow(error);
    else expect((await run).confirmed).toBe(true);
    expect(sent.map((s) => s[0])).toEqual(roads);
    // One signature; the same event on every road.
    expect(signs()).toBe(1);
    expect(new Set(sent.map((s) => s[1].id)).size).toBe(1);
    expect(verifyEvent(sent[0]![1])).toBe(true);
  });

  it('an empty error becomes the generic text', async () => {
    const { d } = deps([], 'fail', { sendPublish: async () => Promise.reject(new Error('')) });
    await expect(saveProfile({}, d)).rejects.toThrow(NOT_SENT);
  });

  it('refuses a signer answering for another key', async () => {
    const other = new NSecSigner(generateSecretKey());
    const { d, sent } = deps(['ok'], 'ok', { signer: other });
    await expect(saveProfile({}, d)).rejects.toThrow(OTHER_ACCOUNT);
    expect(sent).toEqual([]);
  });

  it('sends nothing while the proxy rule refuses, and the direct send obeys it too', async () => {
    const { d, sent } = deps(['ok'], 'ok', { unprotected: async () => true });
    await expect(saveProfile({}, d)).rejects.toThrow(PUBLISH_PROXY_REFUSAL);
    expect(sent).toEqual([]);
    let calls = 0;
    const late = deps(['fail', 'fail'], 'ok', { unprotected: async () => calls++ > 0 });
    await expect(saveProfile({}, late.d)).rejects.toThrow('Could not send to any relay');
    expect(late.sent.map((s) => s[0])).toEqual(['publish', 'publish']);
  });

  it('a relay that does not confirm leaves the save pending, not failed', async () => {
    const { d } = deps(['ok'], 'ok', { confirm: async () => false });
    expect((await saveProfile({ name: 'x' }, d)).confirmed).toBe(false);
  });
});
