// The page-store operations of the composer: drafts, scheduled posts and the
// anonymous ids. They take a small store so tests can hand in their own.
import { STORAGE_KEYS, idbGetSync, idbRemoveSync, idbSetSync } from '../storage';
import type { EventTemplate, NostrEvent, UploadedMedia } from './types';
import { errorText } from '../bridge';

export interface SyncStore {
  get(key: string): string | null;
  set(key: string, value: string): void;
  remove(key: string): void;
}

export const pageStore: SyncStore = { get: idbGetSync, set: idbSetSync, remove: idbRemoveSync };

export const SCHEDULED_POSTS_KEY = 'sorvaline:scheduled-posts';
export const SCHEDULED_POSTS_EVENT = 'sorvaline:scheduled-posts-changed';
export const ANON_IDS_KEY = 'sorvaline:anon-ids';
export const ANON_IDS_EVENT = 'sorvaline:anon-ids-changed';
export const ANON_SECRET_NAME = 'sorvaline:anon-secret:reuse';
export const ANON_IDS_LIMIT = 500;

const parse = (text: string | null): unknown => {
  if (!text) return null;
  try {
    return JSON.parse(text);
  } catch {
    return null;
  }
};

const raise = (name: string, detail: object = {}) => {
  if (typeof window !== 'undefined') window.dispatchEvent(new CustomEvent(name, { detail }));
};

// ---------------------------------------------------------------- drafts

export interface Draft {
  content: string;
  title: string;
  isLongForm: boolean;
  images: UploadedMedia[];
  customEmojiTags: string[][];
  replyTo: NostrEvent | null;
  quotedEvent: NostrEvent | null;
  savedAt: number;
  ownerPubkey: string;
}

/** A draft counts only with non-blank text or at least one image. */
export function draftCounts(d: Pick<Draft, 'content' | 'images'>): boolean {
  return d.content.trim().length > 0 || d.images.length > 0;
}

export function loadDraft(store: SyncStore = pageStore): Draft | null {
  const v = parse(store.get(STORAGE_KEYS.COMPOSE_DRAFT));
  if (!v || typeof v !== 'object') return null;
  const d = v as Partial<Draft>;
  if (typeof d.content !== 'string' || typeof d.ownerPubkey !== 'string') return null;
  return {
    content: d.content,
    title: typeof d.title === 'string' ? d.title : '',
    isLongForm: d.isLongForm === true,
    images: Array.isArray(d.images) ? d.images.filter((m) => m && typeof m.url === 'string') : [],
    customEmojiTags: Array.isArray(d.customEmojiTags) ? d.customEmojiTags : [],
    replyTo: d.replyTo ?? null,
    quotedEvent: d.quotedEvent ?? null,
    savedAt: typeof d.savedAt === 'number' ? d.savedAt : 0,
    ownerPubkey: d.ownerPubkey,
  };
}

/** Saves the draft, or deletes the stored one when this draft does not count. */
export function saveDraft(d: Draft, store: SyncStore = pageStore): void {
  if (!draftCounts(d)) store.remove(STORAGE_KEYS.COMPOSE_DRAFT);
  else store.set(STORAGE_KEYS.COMPOSE_DRAFT, JSON.stringify(d));
}

export function clearDraft(store: SyncStore = pageStore): void {
  store.remove(STORAGE_KEYS.COMPOSE_DRAFT);
}

/**
 * The draft to offer on opening: one of this account, for the same reply target and the same
 * quoted note. A draft of another account is deleted.
 */
export function restorableDraft(
  user: string,
  replyTo: NostrEvent | null | undefined,
  quoted: NostrEvent | null | undefined,
  store: SyncStore = pageStore,
): Draft | null {
  const d = loadDraft(store);
  if (!d) return null;
  if (d.ownerPubkey !== user) {
    clearDraft(store);
    return null;
  }
  if ((d.replyTo?.id ?? null) !== (replyTo?.id ?? null)) return null;
  if ((d.quotedEvent?.id ?? null) !== (quoted?.id ?? null)) return null;
  return draftCounts(d) ? d : null;
}

// ---------------------------------------------------------------- scheduled posts

export interface ScheduledPost {
  id: string;
  authorPubkey: string;
  kind: number;
  content: string;
  tags: string[][];
  publishAt: number;
  scheduledAt: number;
  /** Set when a due publish failed (Unix seconds); such a post is kept and not retried. */
  failedAt?: number;
  error?: string;
}

export function readScheduledPosts(store: SyncStore = pageStore): ScheduledPost[] {
  const v = parse(store.get(SCHEDULED_POSTS_KEY));
  if (!Array.isArray(v)) return [];
  return v.filter(
    (p): p is ScheduledPost =>
      !!p &&
      typeof p === 'object' &&
      typeof (p as ScheduledPost).id === 'string' &&
      typeof (p as ScheduledPost).authorPubkey === 'string' &&
      typeof (p as ScheduledPost).kind === 'number' &&
      typeof (p as ScheduledPost).publishAt === 'number' &&
      Array.isArray((p as ScheduledPost).tags),
  );
}

function writeScheduledPosts(posts: ScheduledPost[], store: SyncStore): void {
  store.set(SCHEDULED_POSTS_KEY, JSON.stringify([...posts].sort((a, b) => a.publishAt - b.publishAt)));
  raise(SCHEDULED_POSTS_EVENT);
}

function scheduleId(now: number): string {
  const bytes = new Uint8Array(6);
  crypto.getRandomValues(bytes);
  return now.toString(36) + [...bytes].map((b) => (b % 36).toString(36)).join('');
}

export function addScheduledPost(
  author: string,
  template: EventTemplate,
  publishAt: number,
  now = Date.now(),
  store: SyncStore = pageStore,
): ScheduledPost {
  const post: ScheduledPost = {
    id: scheduleId(now),
    authorPubkey: author,
    kind: template.kind,
    content: template.content,
    tags: template.tags,
    publishAt,
    scheduledAt: now,
  };
  writeScheduledPosts([...readScheduledPosts(store), post], store);
  return post;
}

export function removeScheduledPost(id: string, store: SyncStore = pageStore): void {
  writeScheduledPosts(readScheduledPosts(store).filter((p) => p.id !== id), store);
}

/** Clears a failure mark so the publisher takes the post again. */
export function retryScheduledPost(id: string, store: SyncStore = pageStore): void {
  writeScheduledPosts(
    readScheduledPosts(store).map((p) => {
      if (p.id !== id) return p;
      const { failedAt: _f, error: _e, ...rest } = p;
      return rest;
    }),
    store,
  );
}

export const SCHEDULED_INTERVAL_MS = 30_000;
export const SCHEDULED_KEPT_SUFFIX = ' — kept in Settings → Data & History → Scheduled notes.';

export interface DueResult {
  posted: ScheduledPost[];
  failed: Array<{ post: ScheduledPost; error: string }>;
}

/**
 * Publishes every due post of the user with created_at = now. A posted one is removed; a failed
 * one stays with `failedAt` and `error` and is not retried automatically (a retry would open the
 * signing confirmation again every 30 seconds).
 */
export async function publishDuePosts(
  user: string,
  publish: (t: EventTemplate) => Promise<unknown>,
  nowSec = Math.floor(Date.now() / 1000),
  store: SyncStore = pageStore,
): Promise<DueResult> {
  const due = readScheduledPosts(store).filter((p) => p.authorPubkey === user && p.publishAt <= nowSec && p.failedAt === undefined);
  const result: DueResult = { posted: [], failed: [] };
  if (due.length === 0) return result;
  const outcomes = await Promise.all(
    due.map((p) =>
      publish({ kind: p.kind, content: p.content, tags: p.tags, created_at: nowSec }).then(
        () => null,
        (err: unknown) => errorText(err),
      ),
    ),
  );
  const postedIds = new Set<string>();
  const failedById = new Map<string, string>();
  due.forEach((p, i) => {
    const error = outcomes[i];
    if (error === null || error === undefined) {
      postedIds.add(p.id);
      result.posted.push(p);
    } else {
      failedById.set(p.id, error);
      result.failed.push({ post: p, error });
    }
  });
  // Read again: the list may have changed while publishing.
  const now = readScheduledPosts(store)
    .filter((p) => !postedIds.has(p.id))
    .map((p) => (failedById.has(p.id) ? { ...p, failedAt: nowSec, error: failedById.get(p.id)! } : p));
  writeScheduledPosts(now, store);
  return result;
}

// ---------------------------------------------------------------- anonymous ids

export interface AnonIds {
  pubkeys: string[];
  eventIds: string[];
}

export function readAnonIds(store: SyncStore = pageStore): AnonIds {
  const v = parse(store.get(ANON_IDS_KEY)) as Partial<AnonIds> | null;
  const list = (x: unknown) => (Array.isArray(x) ? x.filter((s): s is string => typeof s === 'string') : []);
  return { pubkeys: list(v?.pubkeys), eventIds: list(v?.eventIds) };
}

export function recordAnonId(pubkey: string, eventId: string, store: SyncStore = pageStore): void {
  const ids = readAnonIds(store);
  const pubkeys = [...ids.pubkeys.filter((p) => p !== pubkey), pubkey].slice(-ANON_IDS_LIMIT);
  const eventIds = [...ids.eventIds, eventId].slice(-ANON_IDS_LIMIT);
  store.set(ANON_IDS_KEY, JSON.stringify({ pubkeys, eventIds }));
  raise(ANON_IDS_EVENT);
}
