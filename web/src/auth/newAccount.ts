// Account creation around the login methods: whether credentials already
// belong to an account, and the first profile of a new one.
import { NSecSigner } from '@nostrify/nostrify';
import type { NostrEvent } from '@nostrify/types';
import { getPublicKey } from 'nostr-tools';
import type { RelayPool } from '../relay';
import { putCachedProfile } from '../storage';

export const ACCOUNT_EXISTS = 'An account already exists for these credentials — you are now logged in to it.';
export const EXISTENCE_UNKNOWN = 'Could not check whether this account already exists — try again when your relays answer.';
export const PROFILE_PUBLISH_MS = 8_000;
export const EXISTENCE_CHECK_MS = 8_000;

/** 'exists' when a profile or relay list is found; 'none' only when a relay confirmed it has none. */
export async function probeAccount(pool: Pick<RelayPool, 'req'>, pubkey: string, timeoutMs = EXISTENCE_CHECK_MS): Promise<'exists' | 'none' | 'unknown'> {
  const ctl = new AbortController();
  const timer = setTimeout(() => ctl.abort(), timeoutMs);
  let ended = false;
  try {
    for await (const msg of pool.req([{ kinds: [0, 10002], authors: [pubkey], limit: 2 }], { signal: ctl.signal })) {
      if (msg[0] === 'EVENT' && msg[2].pubkey === pubkey) return 'exists';
      if (msg[0] === 'EOSE') {
        ended = true;
        break;
      }
      if (msg[0] === 'CLOSED') break;
    }
  } catch {
    // judged by what arrived
  } finally {
    clearTimeout(timer);
    ctl.abort();
  }
  return ended ? 'none' : 'unknown';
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
