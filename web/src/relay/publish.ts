// The one publish operation every feature uses to publish as the user.
import type { NostrEvent, NostrSigner } from '@nostrify/types';
import { webviewUnprotected } from './guard';
import { CLIENT_TAG_VALUE } from './relaySets';
import { publishClientTagEnabled } from './userRelays';

export const PUBLISH_TIMEOUT_MS = 8_000;

export const NOT_LOGGED_IN = 'User is not logged in';
export const PUBLISH_PROXY_REFUSAL =
  'Publishing is blocked: you require a proxy, but this window is not routed through one, so posting would reveal your IP address alongside your signed event. Set a working proxy in Settings → Network Privacy and restart Sorvalines.';
export const SIGNER_MISMATCH =
  'Your signer returned a different account than this session is logged in as (did the signer app "replace" the connection?). Nothing was published. Log out and log back in to continue as the new account.';

export interface EventTemplate {
  kind: number;
  content?: string;
  tags?: string[][];
  created_at?: number;
}

/** The signed-in user as the relay layer sees it. */
export interface CurrentUser {
  pubkey: string;
  signer: NostrSigner;
}

/** The failure text of a publish that reached no relay. */
export function publishFailureMessage(err: unknown): string {
  const n = err instanceof AggregateError ? err.errors.length : 0;
  return `Could not send to any relay${n > 0 ? ` (0 of ${n} relays accepted it)` : ''}. Please check your connection and try again.`;
}

/** Raised when the signer signed as another account than the session's; nothing so signed may leave the page. */
export class SignerMismatchError extends Error {
  constructor() {
    super(SIGNER_MISMATCH);
    this.name = 'SignerMismatchError';
  }
}

/**
 * Signs the template with the user's signer and refuses the result when it
 * carries another key than the session's (a remote signer or extension that
 * switched accounts would otherwise publish as, or over, someone else).
 */
export async function signAsUser(user: CurrentUser, template: EventTemplate): Promise<NostrEvent> {
  const signed = await user.signer.signEvent({
    kind: template.kind,
    content: template.content ?? '',
    tags: template.tags ?? [],
    created_at: template.created_at ?? Math.floor(Date.now() / 1000),
  });
  if (signed.pubkey !== user.pubkey) throw new SignerMismatchError();
  return signed;
}

/** The user's signer for code that takes a signer object: every signing is checked as `signAsUser` does. */
export function checkedSigner(user: CurrentUser): NostrSigner {
  const inner = user.signer;
  return {
    getPublicKey: () => Promise.resolve(user.pubkey),
    signEvent: (template) => signAsUser(user, template),
    ...(inner.nip04 ? { nip04: inner.nip04 } : {}),
    ...(inner.nip44 ? { nip44: inner.nip44 } : {}),
  };
}

/** Where a signed event is sent (a pool or one of its groups). */
export interface EventSink {
  event(event: NostrEvent, opts?: { signal?: AbortSignal }): Promise<void>;
}

/** Signs the template as the user and sends it to the publish relays; answers the signed event. */
export async function publishAsUser(
  pool: EventSink,
  user: CurrentUser | null,
  template: EventTemplate,
): Promise<NostrEvent> {
  if (!user) throw new Error(NOT_LOGGED_IN);
  const tags = (template.tags ?? []).map((t) => [...t]);
  if (publishClientTagEnabled() && template.kind !== 0 && !tags.some((t) => t[0] === 'client')) {
    tags.push(['client', CLIENT_TAG_VALUE]);
  }
  if (await webviewUnprotected()) throw new Error(PUBLISH_PROXY_REFUSAL);
  const signed = await signAsUser(user, { ...template, tags });
  try {
    await pool.event(signed, { signal: AbortSignal.timeout(PUBLISH_TIMEOUT_MS) });
  } catch (err) {
    console.warn('Publish failed on every relay:', err);
    throw new Error(publishFailureMessage(err), { cause: err });
  }
  return signed;
}
