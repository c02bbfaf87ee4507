// Account creation around the login methods: whether credentials already
// belong to an account, and the first profile of a new one.
import { NSecSigner } from '@nostrify/nostrify';
import type { NostrEvent } from '@nostrify/types';
import { getPublicKey } from 'nostr-tools';
import { judgeStoredRead, probeNewest, type NewestSource, type RelayPool } from '../relay';
import { putCachedProfile } from '../storage';

export const ACCOUNT_EXISTS = 'An account already exists for these credentials — you are now logged in to it.';
export const EXISTENCE_UNKNOWN = 'Could not check whether this account already exists — try again when your relays answer.';
export const PROFILE_PUBLISH_MS = 8_000;
export const EXISTENCE_CHECK_MS = 8_000;

/**
 * 'exists' when a profile or relay list is found (also in a read that is not
 * confirmed); 'none' only over a confirmed read without either.
 */
export async function probeAccount(pool: NewestSource, pubkey: string, timeoutMs = EXISTENCE_CHECK_MS): Promise<'exists' | 'none' | 'unknown'> {
  const mine = (e: NostrEvent) => e.pubkey === pubkey && (e.kind === 0 || e.kind === 10002);
  const filter = { kinds: [0, 10002], authors: [pubkey], limit: 2 };
  if (pool.readStored) {
    const read = await pool.readStored(filter, timeoutMs);
    if (read.events.some(mine)) return 'exists';
    return judgeStoredRead(read, mine).status === 'confirmed-empty' ? 'none' : 'unknown';
  }
  const probe = await probeNewest(pool, filter, mine, timeoutMs);
  return probe.status === 'found' ? 'exists' : probe.status === 'confirmed-empty' ? 'none' : 'unknown';
}

/** Publishes the first profile of a new account; every error is ignored. */
export async function publishNewProfile(pool: Pick<RelayPool, 'event'>, secret: Uint8Array, name: string): Promise<void> {
  const trimmed = name.trim();
  if (!trimmed) return;
  try {
    const metadata = { name: trimmed, display_name: trimmed };
    const event: NostrEvent = await new NSecSigner(secret).signEvent({
      kind: 0,
      content: JSON.stringify(metadata),
      tags: [],
      created_at: Math.floor(Date.now() / 1000),
    });
    await pool.event(event, { signal: AbortSignal.timeout(PROFILE_PUBLISH_MS) }).catch(() => {});
    await putCachedProfile(getPublicKey(secret), metadata, event);
  } catch {
    // the profile can be set later
  }
}
