// Saving the user's profile: the kind 0 is signed once, and that same event
// goes out through the publish relays, again after 1.5 s, and finally
// straight to the user's read, write and default relays; then the relays are
// asked whether they kept it.
import type { NostrEvent, NostrSigner } from '@nostrify/types';
import { PUBLISH_PROXY_REFUSAL } from '../relay';
import { errorText } from '../bridge';

export const RETRY_DELAY_MS = 1_500;
export const DIRECT_TIMEOUT_MS = 8_000;
export const OTHER_ACCOUNT = 'Your signer returned a different account than this session — nothing was published.';
export const NOT_SENT = 'The change could not be sent to any relay.';

export interface SaveDeps {
  pubkey: string;
  signer: Pick<NostrSigner, 'signEvent'>;
  /** Sends through the publish relays (the relay layer's publish routing). */
  sendPublish(event: NostrEvent): Promise<void>;
  /** Sends to the read, write and default relays together. */
  sendDirect(event: NostrEvent): Promise<void>;
  /** True when the web view must not send (the proxy rule). */
  unprotected(): Promise<boolean>;
  /** Asks the same relays for the newest kind 0; true when one answer has this id. */
  confirm(id: string): Promise<boolean>;
  sleep?(ms: number): Promise<void>;
  now?(): number;
}

export interface SaveResult {
  event: NostrEvent;
  confirmed: boolean;
}

export async function saveProfile(content: Record<string, unknown>, deps: SaveDeps): Promise<SaveResult> {
  const sleep = deps.sleep ?? ((ms: number) => new Promise<void>((r) => setTimeout(r, ms)));
  if (await deps.unprotected()) throw new Error(PUBLISH_PROXY_REFUSAL);
  const event = await deps.signer.signEvent({
    kind: 0,
    content: JSON.stringify(content),
    tags: [],
    created_at: Math.floor((deps.now?.() ?? Date.now()) / 1000),
  });
  if (event.pubkey !== deps.pubkey) throw new Error(OTHER_ACCOUNT);
  try {
    await deps.sendPublish(event);
  } catch (first) {
    console.warn('[EditProfile] first kind:0 publish failed, retrying once:', errorText(first));
    await sleep(RETRY_DELAY_MS);
    try {
      await deps.sendPublish(event);
    } catch (second) {
      try {
        if (await deps.unprotected()) throw new Error(PUBLISH_PROXY_REFUSAL);
        await deps.sendDirect(event);
      } catch {
        throw second instanceof Error && second.message ? second : new Error(NOT_SENT);
      }
    }
  }
  console.log('[EditProfile] Published kind 0:', event.id, event.pubkey);
  let confirmed = false;
  try {
    confirmed = await deps.confirm(event.id);
  } catch {
    confirmed = false;
  }
  return { event, confirmed };
}
