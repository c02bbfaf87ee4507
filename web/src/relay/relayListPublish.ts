// Editing and publishing the user's own relay list. The local list is stored
// at once; publishing merges the edit into the newest list read from the
// relays and refuses whenever that read is not confirmed, so an edit made on
// incomplete information never overwrites the published list.
import type { NostrEvent, NostrFilter, NostrSigner } from '@nostrify/types';
import type { RelayPool, StoredRead } from './pool';
import { webviewUnprotected } from './guard';
import { PUBLISH_PROXY_REFUSAL, SignerMismatchError, signAsUser } from './publish';
import { refreshOwnRelayCache } from './relayLists';
import { mergeRelayList, newestEvent, parseRelayListEntries, relayListTags } from './relayListEntries';
import { isValidRelayUrl, normalizeRelayUrl } from './relayUrl';
import { writeRelayMetadata } from './userRelays';
import type { RelayListEntry } from './userRelays';
import { keyedQueue } from './keyedQueue';
import { errorText } from '../bridge';

export const PROBE_TIMEOUT_MS = 8_000;
const PUBLISH_TIMEOUT_MS = 8_000;

export const REFUSE_UNCONFIRMED_REMOVAL =
  'Could not read your current relay list from any relay. Removing relays now could wipe the list — try again when you are back online.';
export const REFUSE_UNCONFIRMED_ADDITION =
  'Could not confirm your published relay list — nothing was published, so it is not overwritten. Try again when your relays answer.';
export const REFUSE_EMPTY = 'Refusing to publish an empty relay list — that would disconnect you from your own notes.';
export const PUBLISH_FAILED = 'Your relay list could not be sent to any relay. It was not saved.';

export const INVALID_RELAY_URL = 'Invalid relay URL';
export const WRONG_SCHEME = 'Relay URLs must start with wss://';
export const SCHEME_EXPLANATION = 'Relays speak WebSocket. Use wss:// (ws:// only for .onion relays in the desktop app).';
export const RELAY_EXISTS = 'Relay already exists';

export interface PublishResult {
  published: boolean;
  entries: RelayListEntry[];
  updatedAt: number;
  refusedReason?: string;
}

export type LatestListProbe =
  | { status: 'found'; event: NostrEvent }
  | { status: 'confirmed-empty' }
  | { status: 'unconfirmed' };

/** Reads the newest replaceable list of one kind by one author, by the confirmed-read rule (`judgeStoredRead`). */
export async function probeLatestList(
  pool: NewestSource,
  kind: number,
  pubkey: string,
  timeoutMs = PROBE_TIMEOUT_MS,
): Promise<LatestListProbe> {
  return probeNewest(pool, { kinds: [kind], authors: [pubkey], limit: 5 }, (e) => e.pubkey === pubkey && e.kind === kind, timeoutMs);
}

/** Anything with the pool's streaming read; the pool and its groups also read relay by relay. */
export interface NewestSource {
  req(filters: NostrFilter[], options: { signal?: AbortSignal }): AsyncIterable<readonly unknown[]>;
  readStored?(filter: NostrFilter, timeoutMs: number): Promise<StoredRead>;
}

/**
 * Judges a read relay by relay. Confirmed when at least one relay sent EOSE
 * and every relay whose connection opened sent EOSE or CLOSED in time; relays
 * in back-off, relays that could not be reached and relays that answered
 * CLOSED are left out (and logged); a relay that connected and stayed silent
 * leaves the read unconfirmed. Found is the newest accepted event among the
 * answers.
 */
export function judgeStoredRead(read: StoredRead, accept: (e: NostrEvent) => boolean): LatestListProbe {
  const entries = Object.entries(read.ends);
  const leftOut = entries.filter(([, end]) => end === 'backoff' || end === 'failed' || end === 'closed');
  if (leftOut.length) console.info('[confirmedRead] left out:', leftOut.map(([url, end]) => `${url} (${end})`).join(', '));
  const silent = entries.filter(([, end]) => end === 'silent').map(([url]) => url);
  if (silent.length) console.warn('[confirmedRead] unconfirmed — connected but silent:', silent.join(', '));
  if (silent.length || !entries.some(([, end]) => end === 'eose')) return { status: 'unconfirmed' };
  const newest = newestEvent(read.events.filter(accept));
  return newest ? { status: 'found', event: newest } : { status: 'confirmed-empty' };
}

/**
 * The newest event of one filter that `accept` takes, by the confirmed-read
 * rule (`judgeStoredRead`): found, confirmed empty, or unconfirmed, over
 * which nothing may be published. A source without a relay-by-relay read is
 * one stream: its EOSE ends the stored events of all it asked.
 */
export async function probeNewest(
  source: NewestSource,
  filter: NostrFilter,
  accept: (e: NostrEvent) => boolean,
  timeoutMs = PROBE_TIMEOUT_MS,
): Promise<LatestListProbe> {
  if (source.readStored) return judgeStoredRead(await source.readStored(filter, timeoutMs), accept);
  const found: NostrEvent[] = [];
  let ended = false;
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), timeoutMs);
  try {
    for await (const msg of source.req([filter], { signal: controller.signal })) {
      if (msg[0] === 'EVENT' && accept(msg[2] as NostrEvent)) found.push(msg[2] as NostrEvent);
      if (msg[0] === 'EOSE') {
        ended = true;
        break;
      }
      if (msg[0] === 'CLOSED') break;
    }
  } catch {
    // time limit or relay errors: judged by what arrived
  } finally {
    clearTimeout(timer);
    controller.abort();
  }
  if (!ended) return { status: 'unconfirmed' };
  const newest = newestEvent(found);
  return newest ? { status: 'found', event: newest } : { status: 'confirmed-empty' };
}

/** The newest kind 10002 of the user, by the same confirmed-read rule. */
export function probeLatestRelayList(
  pool: NewestSource,
  pubkey: string,
  timeoutMs = PROBE_TIMEOUT_MS,
): Promise<LatestListProbe> {
  return probeLatestList(pool, 10002, pubkey, timeoutMs);
}

export async function publishRelayList(
  pool: Pick<RelayPool, 'req' | 'event'>,
  pubkey: string,
  signer: NostrSigner,
  desired: readonly RelayListEntry[],
  removals: readonly string[] = [],
  probeTimeoutMs = PROBE_TIMEOUT_MS,
): Promise<PublishResult> {
  // Nothing can be read or sent while the window is not routed through the
  // required proxy: say that, not that the list could not be confirmed.
  if (await webviewUnprotected()) return { published: false, entries: [...desired], updatedAt: 0, refusedReason: PUBLISH_PROXY_REFUSAL };
  const probe = await probeLatestRelayList(pool, pubkey, probeTimeoutMs);
  let current: RelayListEntry[] = [];
  let keptTags: string[][] = [];
  let keptContent = '';
  if (probe.status === 'found') {
    current = parseRelayListEntries(probe.event.tags);
    keptTags = probe.event.tags.filter((t) => t[0] !== 'r');
    keptContent = probe.event.content;
    console.log(
      `[relayList] authoritative kind-10002 found: ${current.length} relays (created_at=${probe.event.created_at})`,
    );
  } else if (probe.status === 'unconfirmed') {
    if (removals.length) {
      console.warn('[relayList] refusing to publish — removals requested but relay list unconfirmed');
      return { published: false, entries: [...desired], updatedAt: 0, refusedReason: REFUSE_UNCONFIRMED_REMOVAL };
    }
    // Even an additive merge would replace the whole published list when the read saw nothing.
    console.warn('[relayList] refusing to publish — relay list unconfirmed');
    return { published: false, entries: [...desired], updatedAt: 0, refusedReason: REFUSE_UNCONFIRMED_ADDITION };
  } else {
    console.log('[relayList] relays confirmed the user has no kind-10002 yet');
  }

  const merged = mergeRelayList(current, desired, removals);
  if (!merged.length) return { published: false, entries: current, updatedAt: 0, refusedReason: REFUSE_EMPTY };

  let event: NostrEvent;
  try {
    event = await signAsUser(
      { pubkey, signer },
      {
        kind: 10002,
        // Later than the list it replaces, even within one second: relays keep
        // one of two lists with the same time, and it need not be the newer.
        created_at: Math.max(Math.floor(Date.now() / 1000), probe.status === 'found' ? probe.event.created_at + 1 : 0),
        tags: [...relayListTags(merged), ...keptTags],
        content: keptContent,
      },
    );
  } catch (err) {
    if (err instanceof SignerMismatchError) return { published: false, entries: merged, updatedAt: 0, refusedReason: err.message };
    throw err;
  }
  try {
    await pool.event(event, { signal: AbortSignal.timeout(PUBLISH_TIMEOUT_MS) });
  } catch (err) {
    console.warn('[relayList] publish failed on every relay:', err);
    return { published: false, entries: merged, updatedAt: 0, refusedReason: PUBLISH_FAILED };
  }
  console.log(`[relayList] published kind-10002 with ${merged.length} relays`);
  return { published: true, entries: merged, updatedAt: event.created_at };
}

// ---- the edit operations behind the relay settings screen ----

export type AddRelayResult =
  | { ok: true; entries: RelayListEntry[] }
  | { ok: false; title: string; description?: string };

function parsed(text: string): URL | null {
  try {
    return new URL(text);
  } catch {
    return null;
  }
}

/** Adds a typed relay URL, or answers the refusal to show. */
export function addRelayEntry(entries: readonly RelayListEntry[], typed: string): AddRelayResult {
  const text = typed.trim();
  const url = parsed(text) ?? parsed(`wss://${text}`);
  if (!url) return { ok: false, title: INVALID_RELAY_URL, description: SCHEME_EXPLANATION };
  const written = url.toString();
  if (url.protocol !== 'wss:' && url.protocol !== 'ws:') {
    return { ok: false, title: WRONG_SCHEME, description: SCHEME_EXPLANATION };
  }
  if (!isValidRelayUrl(written)) {
    const wrongScheme = url.protocol === 'ws:';
    return { ok: false, title: wrongScheme ? WRONG_SCHEME : INVALID_RELAY_URL, description: SCHEME_EXPLANATION };
  }
  if (entries.some((e) => e.url === written)) return { ok: false, title: RELAY_EXISTS };
  return { ok: true, entries: [...entries, { url: written, read: true, write: true }] };
}

export function removeRelayEntry(entries: readonly RelayListEntry[], url: string): RelayListEntry[] {
  return entries.filter((e) => e.url !== url);
}

export function toggleRelayEntry(entries: readonly RelayListEntry[], url: string, flag: 'read' | 'write'): RelayListEntry[] {
  return entries.map((e) => (e.url === url ? { ...e, [flag]: !e[flag] } : e));
}

export interface Notice {
  title: string;
  description?: string;
  variant?: 'default' | 'destructive';
}

export interface SaveRelayListDeps {
  pool: Pick<RelayPool, 'req' | 'event'>;
  user: { pubkey: string; signer: NostrSigner } | null;
  notify: (notice: Notice) => void;
}

/** Removals asked for and not yet published, per user: every later save carries them. */
const pendingRemovals = new Map<string, Set<string>>();
const saves = keyedQueue();

/** Forgets queued saves and pending removals (tests). */
export function resetRelayListSaves(): void {
  pendingRemovals.clear();
  saves.clear();
}

/**
 * Stores the list at once, then publishes it for a signed-in user; answers
 * the list now stored. Saves of one user run one at a time, so a save never
 * reads the list while an earlier one is still writing it, and each carries
 * the removals not yet published (a relay added back is no longer one).
 */
export async function saveRelayList(
  entries: readonly RelayListEntry[],
  removals: readonly string[],
  deps: SaveRelayListDeps,
): Promise<RelayListEntry[]> {
  const now = () => Math.floor(Date.now() / 1000);
  writeRelayMetadata({ relays: [...entries], updatedAt: now() });
  const { user } = deps;
  if (!user) return [...entries];
  const pending = pendingRemovals.get(user.pubkey) ?? new Set<string>();
  pendingRemovals.set(user.pubkey, pending);
  for (const url of removals) pending.add(normalizeRelayUrl(url));
  for (const e of entries) pending.delete(normalizeRelayUrl(e.url));
  return saves.run(user.pubkey, async () => {
    const carried = [...pending];
    try {
      const result = await publishRelayList(deps.pool, user.pubkey, user.signer, entries, carried);
      if (!result.published) {
        deps.notify({ title: 'Relay list not published', description: result.refusedReason, variant: 'destructive' });
        return [...entries];
      }
      for (const url of carried) pending.delete(url);
      writeRelayMetadata({ relays: result.entries, updatedAt: result.updatedAt || now() });
      deps.notify({ title: 'Relay list published to Nostr' });
      return result.entries;
    } catch (err) {
      deps.notify({
        title: 'Failed to publish relay list',
        description: errorText(err),
        variant: 'destructive',
      });
      return [...entries];
    } finally {
      refreshOwnRelayCache(user.pubkey);
    }
  });
}
