// Notification items: what kind of thing happened, which note it happened
// to, who did it, and the filters, counts and texts of the two tabs.
import { matchFilter, type Filter, type NostrEvent } from 'nostr-tools';
import { checkZapReceipt, zapRequestOf } from '../zaps/receipt';

export type NotificationType = 'reaction' | 'reply' | 'mention' | 'repost' | 'zap';

/** The order of the type filter's checkboxes. */
export const NOTIFICATION_TYPES: readonly NotificationType[] = ['reaction', 'reply', 'mention', 'repost', 'zap'];

export const TYPE_NAMES: Record<NotificationType, string> = {
  reaction: 'Reactions',
  reply: 'Replies',
  mention: 'Mentions',
  repost: 'Reposts',
  zap: 'Zaps',
};

export const NOTIFICATION_KINDS = [1, 6, 7, 1111, 16, 9735];
export const REPLY_KINDS = [1, 1111];
export const COUNT_LIMIT = 50;
export const PAGE_LIMIT = 100;
export const COUNT_TIMEOUT_MS = 8_000;
export const PAGE_TIMEOUT_MS = 12_000;
export const PREFETCH_TIMEOUT_MS = 10_000;
export const COUNT_REFRESH_MS = 60_000;
export const IDLE_LIMIT_MS = 5_000;
export const IDLE_FALLBACK_MS = 3_000;
export const LIST_FRESH_MS = 30_000;
export const LIST_KEPT_MS = 5 * 60_000;
export const TARGET_FRESH_MS = 10 * 60_000;
export const TARGET_RETRY_DELAYS = [2_000, 5_000, 15_000];
export const COLLAPSE_CHARS = 150;
export const EMPTY_REFRESH = '[notifications] refresh returned nothing — relays unreachable?';

const HEX64 = /^[0-9a-f]{64}$/;
const isHex = (v: unknown): v is string => typeof v === 'string' && HEX64.test(v);

export interface Target {
  targetEventId?: string;
  /** Set instead of an id for a comment on an addressable note ("a") or an external item ("i"). */
  targetAddress?: string;
  targetRelayHint?: string;
  targetAuthorPubkey?: string;
  targetCandidateAuthors: string[];
}

export interface NotificationItem extends Target {
  event: NostrEvent;
  type: NotificationType;
  /** Zaps: who to show as the zapper (the request's author once the receipt checks out, else the receipt's signer). */
  senderPubkey?: string;
  zapComment?: string;
  /** Zaps: sats of a receipt that passed the check, else null. */
  zapSats?: number | null;
  anonymous: boolean;
}

export function notificationType(e: Pick<NostrEvent, 'kind' | 'tags'>): NotificationType {
  if (e.kind === 6 || e.kind === 16) return 'repost';
  if (e.kind === 7) return 'reaction';
  if (e.kind === 9735) return 'zap';
  if (e.kind === 1111) return 'reply';
  if (e.kind === 1 && e.tags.some((t) => t[0] === 'e')) return 'reply';
  return 'mention';
}

const firstTag = (e: Pick<NostrEvent, 'tags'>, name: string) => e.tags.find((t) => t[0] === name && typeof t[1] === 'string' && t[1] !== '');

function validPs(e: Pick<NostrEvent, 'tags'>): string[] {
  const out: string[] = [];
  for (const t of e.tags) if (t[0] === 'p' && isHex(t[1]) && !out.includes(t[1])) out.push(t[1]);
  return out;
}

/** The note a notification acts upon, with the hint and the authors to ask for it. */
export function notificationTarget(e: Pick<NostrEvent, 'kind' | 'tags'>): Target {
  const ps = validPs(e);
  let tag: string[] | undefined;
  let isEvent = true;
  if (e.kind === 9735) tag = firstTag(e, 'e');
  else if (e.kind === 1111) {
    tag = firstTag(e, 'e');
    if (!tag) {
      tag = firstTag(e, 'a') ?? firstTag(e, 'i');
      isEvent = false;
    }
  } else if (e.kind === 1 || e.kind === 6 || e.kind === 16) {
    const es = e.tags.filter((t) => t[0] === 'e' && typeof t[1] === 'string' && t[1] !== '');
    tag = es.find((t) => t[3] === 'reply') ?? es.find((t) => t[3] === 'root') ?? es[es.length - 1];
  } else if (e.kind === 7) {
    const es = e.tags.filter((t) => t[0] === 'e' && typeof t[1] === 'string' && t[1] !== '');
    tag = es[es.length - 1];
  }
  if (!tag) return { targetCandidateAuthors: [] };
  const author = isEvent && isHex(tag[4]) ? tag[4] : ps[0];
  const hint = typeof tag[2] === 'string' && tag[2] !== '' ? tag[2] : undefined;
  const target: Target = {
    ...(isEvent ? { targetEventId: tag[1] } : { targetAddress: tag[1] }),
    ...(hint ? { targetRelayHint: hint } : {}),
    ...(author ? { targetAuthorPubkey: author } : {}),
    targetCandidateAuthors: ps.filter((p) => p !== author),
  };
  return target;
}

export interface ZapView {
  sender: string;
  sats: number | null;
  comment?: string;
}

/**
 * Who zapped and how much. Only a receipt that passes the shared check
 * (signed by the recipient's zap service, signed request, agreeing invoice)
 * names the request's author and an amount; any other receipt is shown as a
 * bare "zapped" from the key that signed it, and its sats count nowhere.
 * `signer` is the recipient's zap service key: undefined while unknown,
 * null when the recipient has none.
 */
export function zapView(receipt: NostrEvent, signer: string | null | undefined): ZapView {
  if (signer) {
    const verdict = checkZapReceipt(receipt, signer);
    if (verdict.ok) {
      const comment = verdict.request.content.trim();
      return { sender: verdict.sender, sats: verdict.amountSats, ...(comment ? { comment } : {}) };
    }
  }
  return { sender: receipt.pubkey, sats: null };
}

/** "zapped <n> sats" for a checked amount, else "zapped". */
export function zapLabel(sats: number | null | undefined, locale?: string): string {
  return typeof sats === 'number' && sats > 0 ? `zapped ${sats.toLocaleString(locale)} sats` : 'zapped';
}

export const TYPE_LABELS: Record<Exclude<NotificationType, 'zap'>, string> = {
  reaction: 'reacted',
  reply: 'replied',
  mention: 'mentioned you',
  repost: 'reposted',
};

export function itemLabel(item: Pick<NotificationItem, 'type' | 'zapSats'>, locale?: string): string {
  return item.type === 'zap' ? zapLabel(item.zapSats, locale) : TYPE_LABELS[item.type];
}

export interface AnonymousIds {
  pubkeys: readonly string[];
  eventIds: readonly string[];
}

export interface ItemContext {
  anon: AnonymousIds;
  /** The zap service key of a recipient (see `zapView`). */
  signerOf: (recipient: string) => string | null | undefined;
  /** A remembered zap check, when the caller keeps one. */
  zapViewOf?: (receipt: NostrEvent) => ZapView;
}

export function toItem(event: NostrEvent, ctx: ItemContext): NotificationItem {
  const type = notificationType(event);
  const target = notificationTarget(event);
  const anonymous =
    (target.targetEventId !== undefined && ctx.anon.eventIds.includes(target.targetEventId)) ||
    (target.targetAuthorPubkey !== undefined && ctx.anon.pubkeys.includes(target.targetAuthorPubkey));
  const item: NotificationItem = { event, type, ...target, anonymous };
  if (type === 'zap') {
    const recipient = validPs(event)[0];
    const view = ctx.zapViewOf ? ctx.zapViewOf(event) : zapView(event, recipient ? ctx.signerOf(recipient) : null);
    item.senderPubkey = view.sender;
    item.zapSats = view.sats;
    if (view.comment) item.zapComment = view.comment;
  }
  return item;
}

/** The key shown as the one who acted. */
export const senderOf = (item: Pick<NotificationItem, 'event' | 'senderPubkey'>): string => item.senderPubkey ?? item.event.pubkey;

// ---------------------------------------------------------------- queries

export function countFilters(user: string, since: number): Filter[] {
  return [
    { kinds: NOTIFICATION_KINDS, '#p': [user], since, limit: COUNT_LIMIT },
    { kinds: [1111], '#P': [user], since, limit: COUNT_LIMIT },
  ];
}

export function replyCountFilters(user: string, since: number): Filter[] {
  return [
    { kinds: REPLY_KINDS, '#p': [user], since, limit: COUNT_LIMIT },
    { kinds: [1111], '#P': [user], since, limit: COUNT_LIMIT },
  ];
}

/** The two list filters; each keeps its own `until` so a full one pages on without skipping the other's events. */
export function pageFilters(keys: readonly string[], cursors: readonly (number | undefined)[]): Filter[] {
  const until = (i: number) => (cursors[i] !== undefined ? { until: cursors[i] } : {});
  return [
    { kinds: NOTIFICATION_KINDS, '#p': [...keys], limit: PAGE_LIMIT, ...until(0) },
    { kinds: [1111], '#P': [...keys], limit: PAGE_LIMIT, ...until(1) },
  ];
}

/** Events a relay sent that the filter did not ask for are not ours to show. */
export function answersFilter(filter: Filter, e: NostrEvent): boolean {
  const { limit: _limit, ...rest } = filter;
  return matchFilter(rest, e);
}

/** The author of a zap's request, unchecked: used only to keep muted people out. */
export function requestAuthor(e: Pick<NostrEvent, 'kind' | 'tags'>): string | null {
  if (e.kind !== 9735) return null;
  return zapRequestOf(e)?.pubkey ?? null;
}

/** The unread notification count. */
export function countNotifications(events: readonly NostrEvent[], user: string, muted: ReadonlySet<string>): number {
  const seen = new Set<string>();
  for (const e of events) {
    if (seen.has(e.id) || e.pubkey === user || muted.has(e.pubkey)) continue;
    const requester = requestAuthor(e);
    if (requester && muted.has(requester)) continue;
    seen.add(e.id);
  }
  return seen.size;
}

/** The unread reply count: kind-1 notes without an "e" tag are mentions, not replies. */
export function countReplies(events: readonly NostrEvent[], user: string, muted: ReadonlySet<string>): number {
  const seen = new Set<string>();
  for (const e of events) {
    if (seen.has(e.id) || e.pubkey === user || muted.has(e.pubkey)) continue;
    if (e.kind === 1 && !e.tags.some((t) => t[0] === 'e')) continue;
    if (e.kind !== 1 && e.kind !== 1111) continue;
    seen.add(e.id);
  }
  return seen.size;
}

// ---------------------------------------------------------------- paging

/** One relay's place in one filter's pages. */
export interface RelayCursor {
  /** `until` of its next read: the oldest time it sent (that second again, as it may hold more); absent before its first events. */
  until?: number;
  /** False once it answered with the end of its stored events before its limit. */
  more: boolean;
}

/** One filter's cursors by relay address; a relay not listed has not been asked yet. */
export interface FilterCursor {
  relays: Readonly<Record<string, RelayCursor>>;
}

export interface Page {
  events: NostrEvent[];
  cursors: FilterCursor[];
  hasMore: boolean;
}

export const FIRST_CURSORS: readonly FilterCursor[] = [{ relays: {} }, { relays: {} }];

/** One relay's answer to one filter. */
export interface RelayAnswer {
  url: string;
  events: NostrEvent[];
  /** The relay sent anything at all. */
  answered: boolean;
  /** The relay sent the end of its stored events. */
  ended: boolean;
  /** The limit it worked to. */
  limit: number;
}

/** The next cursor of one relay after its answer. */
export function nextRelayCursor(prev: RelayCursor | undefined, a: RelayAnswer): RelayCursor {
  const was = prev ?? { more: true };
  // Silence or a failure says nothing about what is left.
  if (!a.answered || (!a.events.length && !a.ended)) return was;
  if (!a.events.length) return { ...was, more: false };
  let oldest = Infinity;
  for (const e of a.events) if (e.created_at < oldest) oldest = e.created_at;
  // An answer that got nowhere below the second it started in goes on below it.
  const until = was.until !== undefined && oldest >= was.until ? was.until - 1 : oldest;
  return { until, more: !a.ended || a.events.length >= a.limit };
}

/**
 * One page from each filter's relay answers. Every relay keeps its own
 * cursor, so a dense relay is read on from its own oldest event whatever a
 * sparser one sent; another page exists while some relay may hold more.
 */
export function nextPage(answers: readonly (readonly RelayAnswer[])[], cursors: readonly FilterCursor[], user: string): Page {
  const next: FilterCursor[] = cursors.map((c, i) => {
    const relays = { ...c.relays };
    for (const a of answers[i] ?? []) relays[a.url] = nextRelayCursor(relays[a.url], a);
    return { relays };
  });
  const byId = new Map<string, NostrEvent>();
  for (const list of answers) for (const a of list) for (const e of a.events) if (e.pubkey !== user && !byId.has(e.id)) byId.set(e.id, e);
  const events = [...byId.values()].sort((a, b) => b.created_at - a.created_at);
  return { events, cursors: next, hasMore: next.some((c) => Object.values(c.relays).some((r) => r.more)) };
}

export interface ListFilter {
  muted: ReadonlySet<string>;
}

/** Every page's items once by id, without muted people, newest first. */
export function mergeItems(pages: readonly (readonly NotificationItem[])[], { muted }: ListFilter): NotificationItem[] {
  const byId = new Map<string, NotificationItem>();
  for (const page of pages) {
    for (const item of page) {
      if (byId.has(item.event.id)) continue;
      if (muted.has(item.event.pubkey)) continue;
      if (item.type === 'zap' && muted.has(senderOf(item))) continue;
      byId.set(item.event.id, item);
    }
  }
  return [...byId.values()].sort((a, b) => b.event.created_at - a.event.created_at);
}

export function targetRetryDelay(attempt: number): number {
  return TARGET_RETRY_DELAYS[Math.min(attempt, TARGET_RETRY_DELAYS.length - 1)]!;
}

export function listRetryDelay(attempt: number): number {
  return Math.min(2_000 * 2 ** attempt, 10_000);
}

/** The reactions among the items, by the note they react to: the reaction summary of a card. */
export function reactionsByTarget(items: readonly NotificationItem[]): Map<string, NostrEvent[]> {
  const out = new Map<string, NostrEvent[]>();
  for (const item of items) {
    if (item.type !== 'reaction' || !item.targetEventId) continue;
    const list = out.get(item.targetEventId) ?? [];
    list.push(item.event);
    out.set(item.targetEventId, list);
  }
  return out;
}

/** The id of the note a card's actions act on: the event itself for replies and mentions, else its target. */
export function subjectId(item: Pick<NotificationItem, 'type' | 'event' | 'targetEventId'>): string | null {
  return item.type === 'reply' || item.type === 'mention' ? item.event.id : (item.targetEventId ?? null);
}

/** Ids of item targets not yet known. */
export function missingTargets(items: readonly Pick<NotificationItem, 'targetEventId' | 'type'>[], known: (id: string) => boolean, onlyReplies = false): string[] {
  const out = new Set<string>();
  for (const item of items) {
    if (onlyReplies && item.type !== 'reply') continue;
    const id = item.targetEventId;
    if (id && HEX64.test(id) && !known(id)) out.add(id);
  }
  return [...out];
}

// ---------------------------------------------------------------- the tabs

export interface DismissView {
  /** Dismissed for good (not in this session). */
  isDismissed: (id: string) => boolean;
  /** Dismissed or saved in this session: still in place, drawn as a placeholder. */
  isBlank: (id: string) => boolean;
}

export interface TypeStats {
  counts: Record<NotificationType, number>;
  shown: NotificationItem[];
  blanks: number;
  dismissed: number;
  total: number;
}

/**
 * Items shown on the Notifications tab: type not hidden, and a reply or not
 * dismissed (dismissed replies stay here). Items dismissed or saved in this
 * session stay in place as placeholders until the tab is left.
 */
export function notificationsView(items: readonly NotificationItem[], hidden: readonly NotificationType[], d: DismissView): TypeStats {
  const counts: Record<NotificationType, number> = { reaction: 0, reply: 0, mention: 0, repost: 0, zap: 0 };
  const shown: NotificationItem[] = [];
  let dismissed = 0;
  let blanks = 0;
  for (const item of items) {
    counts[item.type]++;
    const id = item.event.id;
    const blank = d.isBlank(id);
    const gone = item.type !== 'reply' && !blank && d.isDismissed(id);
    if (gone || (blank && item.type !== 'reply')) dismissed++;
    if (hidden.includes(item.type) || gone) continue;
    shown.push(item);
    if (blank) blanks++;
  }
  return { counts, shown, blanks, dismissed, total: items.length };
}

export interface BarStats {
  total: number;
  visible: number;
  dismissed: number;
  filtered: number;
  blanks: number;
}

/** The status bar's figures: visible = shown minus placeholders; filtered = the rest. */
export function notificationBarStats(v: TypeStats): BarStats {
  const visible = v.shown.length - v.blanks;
  return { total: v.total, visible, dismissed: v.dismissed, filtered: Math.max(0, v.total - visible - v.dismissed), blanks: v.blanks };
}

/** The Replies tab: replies only, minus the ones dismissed here while the tab is open. */
export function repliesView(items: readonly NotificationItem[], local: ReadonlySet<string>): { shown: NotificationItem[]; total: number; dismissed: number } {
  const replies = items.filter((i) => i.type === 'reply');
  const shown = replies.filter((i) => !local.has(i.event.id));
  return { shown, total: replies.length, dismissed: replies.length - shown.length };
}

export function readHiddenTypes(value: unknown): NotificationType[] {
  if (!Array.isArray(value)) return [];
  return NOTIFICATION_TYPES.filter((t) => value.includes(t));
}

export function collapsedTitle(count: number, hiddenCount: number): string {
  const base = `Notifications (${count})`;
  if (hiddenCount === 0) return base;
  return `${base} · ${hiddenCount} type${hiddenCount === 1 ? '' : 's'} hidden`;
}

/** "<n> showing" with " (<m> loaded)" when fewer are shown, and "· <d> dismissed". */
export function showingLine(shown: number, loaded: number, dismissed: number): string {
  let s = `${shown} showing`;
  if (shown < loaded) s += ` (${loaded} loaded)`;
  if (dismissed > 0) s += ` · ${dismissed} dismissed`;
  return s;
}

export function placeholderCount(columns: number): number {
  return Math.min(columns * 2, 6);
}

/** Round-robin columns, each newest first. */
export function dealItems<T>(items: readonly T[], columns: number): T[][] {
  const n = Math.max(1, columns);
  const out: T[][] = Array.from({ length: n }, () => []);
  items.forEach((item, i) => out[i % n]!.push(item));
  return out;
}

/** A repost's content shown in quotes when it is not an embedded event. */
export function repostQuote(content: string): string | null {
  const text = content.trim();
  if (!text) return null;
  try {
    JSON.parse(text);
    return null;
  } catch {
    return text;
  }
}
