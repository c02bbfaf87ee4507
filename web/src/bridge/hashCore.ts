// The native bridge: the one module of the page that talks to the desktop
// program's window shell. Outside the desktop program every call here fails
// cleanly and `isVessa` is false.
import type { NostrEvent } from 'nostr-tools';

/** A named event as the shell hands it to a listener. */
export interface VessaEvent<T = unknown> {
  event: string;
  id: number;
  payload: T;
}

export type ListenTarget = { kind: 'Any' } | { kind: 'AnyLabel'; label: string };

export interface ListenOptions {
  /** A window label, or an explicit target; every window when absent. */
  target?: string | ListenTarget;
}

export type UnlistenFn = () => Promise<void>;

interface VessaInternals {
  invoke(cmd: string, args?: Record<string, unknown>, options?: unknown): Promise<unknown>;
  transformCallback(fn: (message: never) => void, once?: boolean): number;
  unregisterCallback(id: number): void;
  metadata?: { currentWindow?: { label: string }; currentWebview?: { label: string } };
}

interface VessaEventInternals {
  unregisterListener(event: string, eventId: number): void;
}

declare global {
  interface Window {
    __VESSA__?: unknown;
    __VESSA_INTERNALS__?: VessaInternals;
    __VESSA_EVENT_PLUGIN_INTERNALS__?: VessaEventInternals;
  }
}

export const NOT_IN_DESKTOP = 'Not running in the desktop app';

/** True when the page runs inside the desktop program's window shell (decided once, at load). */
export const isVessa: boolean =
  typeof window !== 'undefined' && ('__VESSA__' in window || '__VESSA_INTERNALS__' in window);

function internals(): VessaInternals {
  const found = typeof window !== 'undefined' ? window.__VESSA_INTERNALS__ : undefined;
  if (!found) throw NOT_IN_DESKTOP;
  return found;
}

/**
 * Calls a named command of the desktop program. Resolves to the command's
 * JSON answer; rejects with the command's error text.
 */
export async function vessaInvoke<T = unknown>(
  cmd: string,
  args: Record<string, unknown> = {},
  options?: unknown,
): Promise<T> {
  return (await internals().invoke(cmd, args, options)) as T;
}

function listenTarget(target: ListenOptions['target']): ListenTarget {
  if (target === undefined) return { kind: 'Any' };
  if (typeof target === 'string') return { kind: 'AnyLabel', label: target };
  return target;
}

/**
 * Listens to a named event of the desktop program. Resolves to a function
 * that stops listening; calling it more than once does nothing further.
 */
export async function vessaListen<T = unknown>(
  event: string,
  handler: (event: VessaEvent<T>) => void,
  options: ListenOptions = {},
): Promise<UnlistenFn> {
  const shell = internals();
  const handlerId = shell.transformCallback(handler as (message: never) => void);
  let eventId: number;
  try {
    eventId = (await shell.invoke('plugin:event|listen', {
      event,
      target: listenTarget(options.target),
      handler: handlerId,
    })) as number;
  } catch (err) {
    shell.unregisterCallback(handlerId);
    throw err;
  }
  let listening = true;
  return async () => {
    if (!listening) return;
    listening = false;
    window.__VESSA_EVENT_PLUGIN_INTERNALS__?.unregisterListener(event, eventId);
    await shell.invoke('plugin:event|unlisten', { event, eventId });
  };
}

// ---------------------------------------------------------------------------
// Shared helpers

/** A failure as one line of text: an Error's message, else its text. */
export function errorText(err: unknown): string {
  if (err instanceof Error) return err.message;
  if (typeof err === 'string') return err;
  try {
    return String(err);
  } catch {
    return 'unknown error';
  }
}

// Resolves to null without calling anything outside the desktop program.
function shellInvoke<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T | null> {
  if (!isVessa) return Promise.resolve(null);
  return vessaInvoke<T>(cmd, args);
}

function warnFailed(cmd: string, err: unknown): void {
  console.warn(`[vessa] ${cmd} failed:`, err);
}

// ---------------------------------------------------------------------------
// Diagnostics ring (kept in localStorage, also in a browser)

export const DESKTOP_DIAG_KEY = 'sorvaline:desktop-diag';
export const DESKTOP_DIAG_LIMIT = 80;

export interface DesktopDiagEntry {
  t: number;
  e: string;
  d?: unknown;
}

let diagRing: DesktopDiagEntry[] = [];

function pageLocalStorage(): Storage | null {
  try {
    if (typeof window === 'undefined') return null;
    return window.localStorage ?? null;
  } catch {
    return null;
  }
}

function loadDiagRing(storage: Storage): DesktopDiagEntry[] {
  try {
    const parsed: unknown = JSON.parse(storage.getItem(DESKTOP_DIAG_KEY) ?? '[]');
    return Array.isArray(parsed) ? (parsed as DesktopDiagEntry[]) : [];
  } catch {
    return [];
  }
}

/** Appends one entry to the diagnostics ring (the last 80 are kept). */
export function pushDesktopDiag(tag: string, data?: unknown): void {
  const storage = pageLocalStorage();
  if (!storage) return;
  if (diagRing.length === 0) diagRing = loadDiagRing(storage);
  const entry: DesktopDiagEntry = { t: Date.now(), e: tag };
  if (data !== undefined) entry.d = data;
  diagRing.push(entry);
  if (diagRing.length > DESKTOP_DIAG_LIMIT) diagRing = diagRing.slice(-DESKTOP_DIAG_LIMIT);
  try {
    storage.setItem(DESKTOP_DIAG_KEY, JSON.stringify(diagRing));
  } catch {
    // a full or refused store loses this entry only
  }
}

// ---------------------------------------------------------------------------
// Hash

/** 32-bit FNV-1a over the text's UTF-16 code units, as 8 lower-case hex digits. */
export function fnv1aHex(text: string): string {
  let hash = 0x811c9dc5;
  for (let i = 0; i < text.length; i++) {
    hash ^= text.charCodeAt(i);
    hash = Math.imul(hash, 0x01000193);
  }
  return (hash >>> 0).toString(16).padStart(8, '0');
}

// ---------------------------------------------------------------------------
// Filters

export type NostrFilter = Record<string, unknown>;

const HEX64 = /^[0-9a-fA-F]{64}$/;
const HEX_LIST_KEYS = ['authors', 'ids', '#p', '#e', '#P', '#E'] as const;

/** True for a string of exactly 64 hexadecimal digits, either case. */
export function isHex64(value: unknown): value is string {
  return typeof value === 'string' && HEX64.test(value);
}

export interface SanitizedFilter {
  filter: NostrFilter | null;
  dropped: Record<string, string[]>;
}

function entryText(value: unknown): string {
  if (typeof value === 'string') return value;
  try {
    return JSON.stringify(value) ?? String(value);
  } catch {
    return String(value);
  }
}

/**
 * Drops the entries of the id and key lists that are not 64-digit hex and
 * lower-cases the rest of such a list. A list left empty makes the filter
 * unusable (`filter` null): asking for nothing must not become asking for all.
 */
export function sanitizeFilter(filter: NostrFilter): SanitizedFilter {
  const copy: NostrFilter = { ...filter };
  const dropped: Record<string, string[]> = {};
  for (const key of HEX_LIST_KEYS) {
    const value = copy[key];
    if (!Array.isArray(value)) continue;
    const valid: string[] = [];
    const bad: string[] = [];
    for (const entry of value as unknown[]) {
      if (isHex64(entry)) valid.push(entry);
      else bad.push(entryText(entry));
    }
    if (bad.length === 0) continue;
    dropped[key] = bad;
    if (valid.length === 0) return { filter: null, dropped };
    copy[key] = valid.map((v) => v.toLowerCase());
  }
  return { filter: copy, dropped };
}

// ---------------------------------------------------------------------------
// Query limiter

export type QueryPriority = 'high' | 'normal';

export interface LimitOptions {
  priority?: QueryPriority;
  epoch?: number | null;
  /** A waiting task whose signal aborts leaves its queue at once (rejected with the signal's reason). */
  signal?: AbortSignal;
}

export class StaleEpochError extends Error {
  constructor() {
    super('query dropped: superseded by a newer epoch');
    this.name = 'StaleEpochError';
  }
}

interface QueuedTask {
  epoch: number | null;
  start(): void;
  drop(): void;
}

let querySlots = 12;
let runningTasks = 0;
const highQueue: QueuedTask[] = [];
const normalQueue: QueuedTask[] = [];
let queryEpoch = 0;

function pumpQueries(): void {
  while (runningTasks < querySlots) {
    const next = highQueue.shift() ?? normalQueue.shift();
    if (!next) return;
    if (next.epoch !== null && next.epoch !== queryEpoch) next.drop();
    else next.start();
  }
}

/**
 * Runs `task` when a slot is free. High-priority tasks overtake queued normal
 * ones; a task tagged with an epoch that is no longer current is dropped with
 * `StaleEpochError` instead of started.
 */
export function runLimited<T>(task: () => Promise<T> | T, options: LimitOptions = {}): Promise<T> {
  const epoch = options.epoch ?? null;
  if (epoch !== null && epoch !== queryEpoch) return Promise.reject(new StaleEpochError());
  const signal = options.signal;
  if (signal?.aborted) return Promise.reject(abortReason(signal));
  return new Promise<T>((resolve, reject) => {
    const queue = options.priority === 'high' ? highQueue : normalQueue;
    const leave = () => {
      const at = queue.indexOf(entry);
      if (at < 0) return;
      queue.splice(at, 1);
      reject(abortReason(signal!));
    };
    const entry: QueuedTask = {
      epoch,
      start() {
        signal?.removeEventListener('abort', leave);
        runningTasks++;
        let finished = false;
        const finish = () => {
          if (finished) return;
          finished = true;
          runningTasks--;
          pumpQueries();
        };
        let running: Promise<T>;
        try {
          running = Promise.resolve(task());
        } catch (err) {
          running = Promise.reject(err);
        }
        running.then(
          (value) => {
            finish();
            resolve(value);
          },
          (err: unknown) => {
            finish();
            reject(err);
          },
        );
      },
      drop() {
        signal?.removeEventListener('abort', leave);
        reject(new StaleEpochError());
      },
    };
    if (runningTasks < querySlots) {
      entry.start();
      return;
    }
    queue.push(entry);
    signal?.addEventListener('abort', leave, { once: true });
  });
}

function abortReason(signal: AbortSignal): unknown {
  return signal.reason ?? new DOMException('The operation was aborted', 'AbortError');
}

/**
 * Takes one limiter slot; resolves with the function that gives it back once
 * (further calls do nothing). Rejects with `StaleEpochError` when dropped.
 */
export function acquireQuerySlot(options: LimitOptions = {}): Promise<() => void> {
  return new Promise<() => void>((resolve, reject) => {
    runLimited(
      () =>
        new Promise<void>((done) => {
          let released = false;
          resolve(() => {
            if (released) return;
            released = true;
            done();
          });
        }),
      options,
    ).catch(reject);
  });
}

export function setQueryConcurrency({ maxConcurrent }: { maxConcurrent: number }): void {
  const n = Math.floor(maxConcurrent);
  querySlots = Number.isFinite(n) ? Math.max(1, n) : 1;
  pumpQueries();
}

/** Slots for a processor count: 3 per processor, 4 to 24 (4 processors assumed when unknown). */
export function defaultQueryConcurrency(processors?: number): number {
  const m = typeof processors === 'number' && processors > 0 ? processors : 4;
  return Math.max(4, Math.min(24, 3 * m));
}

/** Starts a new epoch and drops every queued task tagged with an older one. */
export function advanceQueryEpoch(): number {
  queryEpoch++;
  for (const queue of [highQueue, normalQueue]) {
    for (let i = queue.length - 1; i >= 0; i--) {
      const entry = queue[i]!;
      if (entry.epoch === null) continue;
      queue.splice(i, 1);
      entry.drop();
    }
  }
  return queryEpoch;
}

export function currentQueryEpoch(): number {
  return queryEpoch;
}

const listLength = (value: unknown): number => (Array.isArray(value) ? value.length : -1);

/** "high" for small targeted lookups (ids, one address, wallet responses), else "normal". */
export function queryPriority(filters: readonly unknown[]): QueryPriority {
  if (filters.length === 0) return 'normal';
  const targeted = (f: unknown): boolean => {
    if (typeof f !== 'object' || f === null) return false;
    const filter = f as NostrFilter;
    const ids = listLength(filter.ids);
    if (ids >= 1 && ids <= 60) return true;
    const d = listLength(filter['#d']);
    if (listLength(filter.authors) === 1 && d >= 1 && d <= 8) return true;
    return Array.isArray(filter.kinds) && filter.kinds.length === 1 && filter.kinds[0] === 24133;
  };
  return filters.every(targeted) ? 'high' : 'normal';
}

/** A signal that aborts after `ms` (and when `signal` does); without `ms`, `signal` itself. */
export function withTimeoutSignal(ms: number, signal?: AbortSignal): AbortSignal;
export function withTimeoutSignal(ms?: number, signal?: AbortSignal): AbortSignal | undefined;
export function withTimeoutSignal(ms?: number, signal?: AbortSignal): AbortSignal | undefined {
  if (ms === undefined) return signal;
  const controller = new AbortController();
  const timer = setTimeout(() => {
    controller.abort(new DOMException(`timed out after ${ms} ms`, 'TimeoutError'));
  }, ms);
  const follow = () => {
    clearTimeout(timer);
    controller.abort(signal?.reason);
  };
  if (signal) {
    if (signal.aborted) follow();
    else signal.addEventListener('abort', follow, { once: true });
  }
  controller.signal.addEventListener('abort', () => {
    clearTimeout(timer);
    signal?.removeEventListener('abort', follow);
  });
  return controller.signal;
}

// ---------------------------------------------------------------------------
// Relay reads through the desktop program

export type { NostrEvent };

/** One batch of the event "relay-<subId>". */
export interface RelayBatch {
  done?: boolean;
  events?: unknown[];
  failedUrls?: string[];
  relaysEosed?: number;
  relaysTotal?: number;
}

/** The answer of `relay_query`. */
export interface RelayQueryResult {
  url: string;
  events: NostrEvent[];
  [field: string]: unknown;
}

const QUERY_ID_PREFIX = Math.random().toString(36).slice(2, 8).padEnd(6, '0');
let queryCounter = 0;
const NATIVE_QUERY_GRACE_MS = 1_000;
const NATIVE_QUERY_SAFETY_MS = 5_000;

/**
 * Reads one filter from many relays through the desktop program. Resolves
 * (never rejects) at the first of: the last batch, 1 s after a relay reached
 * the end of its stored events, the abort, a failure, or budget + 5 s. Events
 * that arrive after that go to `onLate` when given.
 */
export function nativeRelayQuery(
  urls: readonly string[],
  filter: NostrFilter,
  budgetMs = 5_000,
  signal?: AbortSignal,
  onLate?: (events: NostrEvent[]) => void,
  relayCaps?: Record<string, number> | null,
): Promise<NostrEvent[]> {
  if (!isVessa || urls.length === 0) return Promise.resolve([]);
  const { filter: clean, dropped } = sanitizeFilter(filter);
  if (!clean) {
    console.warn('[vessa] dropping unusable filter after sanitising:', dropped);
    pushDesktopDiag('query:unusable-filter', dropped);
    return Promise.resolve([]);
  }
  if (Object.keys(dropped).length > 0) {
    console.warn('[vessa] filter contained invalid keys:', dropped);
    pushDesktopDiag('query:dropped-keys', dropped);
  }
  queryCounter++;
  const subId = `${QUERY_ID_PREFIX}-${queryCounter.toString(36)}`;
  pushDesktopDiag('query:start', { subId, urls: [...urls], timeoutMs: budgetMs });

  return new Promise<NostrEvent[]>((resolve) => {
    const collected: NostrEvent[] = [];
    const seen = new Set<string>();
    let settled = false;
    let cleanedUp = false;
    let grace: ReturnType<typeof setTimeout> | undefined;
    let unlisten: UnlistenFn | null = null;
    const safetyMs = budgetMs + NATIVE_QUERY_SAFETY_MS;

    const cleanUp = () => {
      if (cleanedUp) return;
      cleanedUp = true;
      clearTimeout(safety);
      if (unlisten) {
        const stop = unlisten;
        unlisten = null;
        stop().catch(() => undefined);
      }
    };
    const settle = () => {
      if (settled) return;
      settled = true;
      clearTimeout(grace);
      signal?.removeEventListener('abort', settle);
      if (!onLate) cleanUp();
      resolve(collected);
    };
    const safety = setTimeout(() => {
      if (!settled) {
        console.warn(
          `[vessa] relay query ${subId} produced no completion signal within ${safetyMs}ms — settling with ${collected.length} events`,
        );
        settle();
      }
      cleanUp();
    }, safetyMs);

    if (signal) {
      if (signal.aborted) {
        clearTimeout(safety);
        settled = true;
        resolve([]);
        return;
      }
      signal.addEventListener('abort', settle, { once: true });
    }

    const onBatch = (event: VessaEvent<RelayBatch | null>) => {
      if (cleanedUp) return;
      const batch = event.payload ?? {};
      const fresh: NostrEvent[] = [];
      for (const item of Array.isArray(batch.events) ? batch.events : []) {
        const id = (item as { id?: unknown } | null)?.id;
        if (typeof id !== 'string' || seen.has(id)) continue;
        seen.add(id);
        fresh.push(item as NostrEvent);
      }
      if (!settled) collected.push(...fresh);
      else if (onLate && fresh.length > 0) {
        try {
          onLate(fresh);
        } catch {
          // the caller's trouble, not the query's
        }
      }
      if (batch.done === true) {
        settle();
        cleanUp();
      } else if (
        !settled &&
        grace === undefined &&
        typeof batch.relaysEosed === 'number' &&
        batch.relaysEosed > 0
      ) {
        grace = setTimeout(settle, NATIVE_QUERY_GRACE_MS);
      }
    };

    vessaListen<RelayBatch | null>(`relay-${subId}`, onBatch).then(
      (stop) => {
        if (cleanedUp || (settled && !onLate)) {
          stop().catch(() => undefined);
          return;
        }
        unlisten = stop;
        vessaInvoke('relay_subscribe', {
          subId,
          urls: [...urls],
          filter: clean,
          timeoutMs: budgetMs,
          relayCaps: relayCaps ?? null,
        }).then(
          () => pushDesktopDiag('query:invoke-ok', { subId }),
          (err: unknown) => {
            console.warn('[vessa] relay_subscribe failed:', err);
            pushDesktopDiag('query:invoke-error', { subId, err: errorText(err) });
            settle();
            cleanUp();
          },
        );
      },
      (err: unknown) => {
        console.warn('[vessa] listen failed:', err);
        settle();
        cleanUp();
      },
    );
  });
}

/**
 * One relay, one filter, through the limiter; null on any failure or outside
 * the desktop program. The budget counts from this call: time spent waiting
 * for a slot is taken off the relay's time limit. `limit` overrides the
 * filter's priority, tags the read with an epoch or lets it leave the queue.
 */
export async function vessaRelayQuery(
  url: string,
  filter: NostrFilter,
  budgetMs?: number,
  limit: LimitOptions = {},
): Promise<RelayQueryResult | null> {
  if (!isVessa) return null;
  const asked = Date.now();
  try {
    const answer = await runLimited(
      () => {
        const args: Record<string, unknown> = { url, filter };
        if (budgetMs !== undefined) args.timeoutMs = Math.max(1, budgetMs - (Date.now() - asked));
        return vessaInvoke<RelayQueryResult | null>('relay_query', args);
      },
      { ...limit, priority: limit.priority ?? queryPriority([filter]) },
    );
    return answer || null;
  } catch (err) {
    warnFailed('relay_query', err);
    return null;
  }
}

// ---------------------------------------------------------------------------
// Log redaction, mirror and console helpers

// Applied in this order, every occurrence, any case.
const REDACTIONS: ReadonlyArray<readonly [RegExp, string]> = [
  [/nsec1[a-z0-9]{20,}/gi, 'nsec1[REDACTED]'],
  [/ncryptsec1[a-z0-9]{20,}/gi, 'ncryptsec1[REDACTED]'],
  [/(secret=)[^&\s"']+/gi, '$1[REDACTED]'],
  // Hex keys held in JSON members that carry secrets.
  [/("(?:nsec|secret|privkey|sk)"\s*:\s*")[0-9a-f]{64}(?=")/gi, '$1[REDACTED]'],
];

/** The page's redaction of a log text: secret keys and secret values removed. */
export function redactLogText(text: string): string {
  let out = text;
  for (const [pattern, replacement] of REDACTIONS) out = out.replace(pattern, replacement);
  return out;
}

const LOG_FLUSH_MS = 50;
let fileLogging = false;
let logQueue: string[] = [];
let logTimer: ReturnType<typeof setTimeout> | null = null;

function flushLogQueue(): void {
  if (logTimer !== null) clearTimeout(logTimer);
  logTimer = null;
  const lines = logQueue;
  logQueue = [];
  if (lines.length === 0) return;
  vessaInvoke('write_log', { message: lines.join('\n') }).catch(() => undefined);
}

/**
 * Queues one line for the debug log (sent with every line of the next 50 ms
 * in one `write_log`). Every line is redacted here, whoever hands it over.
 * Dropped outside the desktop program and while file logging is off.
 */
export function mirrorLogLine(text: string): void {
  if (!isVessa || !fileLogging) return;
  logQueue.push(redactLogText(text));
  if (logTimer === null) logTimer = setTimeout(flushLogQueue, LOG_FLUSH_MS);
}

/**
 * Sends the queued log lines now instead of at the end of their 50 ms. The
 * page calls it before it goes away (a reload's reason line would be lost
 * with the page otherwise).
 */
export function flushLogMirror(): void {
  flushLogQueue();
}

if (isVessa && typeof window.addEventListener === 'function') {
  window.addEventListener('pagehide', flushLogMirror);
}

export function isFileLogging(): boolean {
  return fileLogging;
}

/** Reads the native file-logging setting into the bridge's flag. */
export async function initFileLogging(): Promise<boolean> {
  if (!isVessa) return false;
  try {
    fileLogging = (await vessaInvoke<boolean | null>('get_file_logging')) === true;
    pushDesktopDiag('logging:init', { value: fileLogging });
  } catch (err) {
    fileLogging = false;
    pushDesktopDiag('logging:init-error', { err: errorText(err) });
  }
  return fileLogging;
}

/** Switches the native setting; switching off also starts the log file over. */
export async function setFileLogging(enabled: boolean): Promise<boolean> {
  if (!isVessa) return false;
  try {
    await vessaInvoke('set_file_logging', { enabled });
  } catch (err) {
    console.warn('[vessa] set_file_logging failed:', err);
    pushDesktopDiag('logging:set-error', { enabled, err: errorText(err) });
    return fileLogging;
  }
  if (!enabled) await vessaInvoke('clear_log').catch(() => undefined);
  fileLogging = enabled;
  return enabled;
}

const REPEAT_WINDOW_MS = 2_000;
const REPEAT_NOTE_EVERY = 50;
let lastLine = '';
let lastLineAt = 0;
let repeats = 0;

// Collapses a burst of one repeated line into a note every 50 repeats.
function collapseAndMirror(line: string): void {
  const now = Date.now();
  if (line === lastLine && now - lastLineAt < REPEAT_WINDOW_MS) {
    lastLineAt = now;
    repeats++;
    if (repeats % REPEAT_NOTE_EVERY === 0) mirrorLogLine(`${line}  (repeated ${repeats + 1}x)`);
    return;
  }
  if (repeats > 0) {
    mirrorLogLine(`(previous line repeated ${repeats + 1}x)`);
    repeats = 0;
  }
  lastLine = line;
  lastLineAt = now;
  mirrorLogLine(line);
}

function valueText(value: unknown): string {
  if (typeof value === 'string') return value;
  try {
    const json = JSON.stringify(value);
    if (json !== undefined) return json;
  } catch {
    // not serialisable: its plain text below
  }
  return String(value);
}

/** A console line tagged "[sorvaline]", mirrored to the debug log after redaction (desktop only). */
export function logInfo(...values: unknown[]): void {
  if (!isVessa) return;
  console.log('[sorvaline]', ...values);
  collapseAndMirror(redactLogText(values.map(valueText).join(' ')));
}

// Long tasks and heap use, where the engine reports them (not in WebKitGTK).
const LONG_TASK_MS = 150;
const MEMORY_EVERY_MS = 30_000;
const MIB = 1024 * 1024;

interface HeapReport {
  usedJSHeapSize?: number;
  jsHeapSizeLimit?: number;
}

function watchPagePerformance(): void {
  if (!isVessa || typeof PerformanceObserver === 'undefined') return;
  try {
    const observer = new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) {
        if (entry.duration >= LONG_TASK_MS) {
          logInfo('[longtask]', `${Math.round(entry.duration)}ms`, entry.name || 'task');
        }
      }
    });
    const supported = PerformanceObserver.supportedEntryTypes ?? [];
    if (supported.includes('longtask')) observer.observe({ type: 'longtask', buffered: true });
  } catch {
    // no long-task reports here
  }
  try {
    setInterval(() => {
      const heap = (performance as Performance & { memory?: HeapReport }).memory;
      const used = heap?.usedJSHeapSize;
      if (typeof used !== 'number' || !Number.isFinite(used)) return;
      const limit = heap?.jsHeapSizeLimit;
      const tail = typeof limit === 'number' && limit > 0 ? ` / ${Math.round(limit / MIB)}MB` : '';
      logInfo('[mem]', `${Math.round(used / MIB)}MB${tail}`);
    }, MEMORY_EVERY_MS);
  } catch {
    // no timer, no memory lines
  }
}

watchPagePerformance();

// ---------------------------------------------------------------------------
// Command wrappers. Outside the desktop program each answers its neutral value
// (or throws where the caller must know); on a failure most answer the
// neutral value and warn.

export async function vessaGetContentProtected(): Promise<boolean> {
  if (!isVessa) return false;
  try {
    return (await shellInvoke<boolean>('get_content_protected')) ?? true;
  } catch {
    return true;
  }
}

export async function vessaSetContentProtected(enabled: boolean): Promise<boolean> {
  if (!isVessa) return false;
  try {
    await shellInvoke('set_content_protected', { enabled });
    return true;
  } catch (err) {
    warnFailed('set_content_protected', err);
    return false;
  }
}

let keychainStoreError: string | null = null;

/** The message of the last failed `keychain_store`, cleared by a successful one. */
export function lastKeychainStoreError(): string | null {
  return keychainStoreError;
}

export async function vessaKeychainStore(key: string, value: string): Promise<boolean> {
  if (!isVessa) return false;
  try {
    await shellInvoke('keychain_store', { key, value });
    keychainStoreError = null;
    return true;
  } catch (err) {
    warnFailed('keychain_store', err);
    const text = errorText(err);
    keychainStoreError = text === '' || text === 'null' || text === 'undefined' ? null : text;
    return false;
  }
}

/**
 * Whether the secret store holds the key of `pubkey`. Any doubt answers true:
 * callers then try the store and see its own error rather than dropping the login.
 */
export async function vessaKeychainHas(pubkey: string): Promise<boolean> {
  if (!isVessa) return true;
  try {
    return (await shellInvoke<boolean>('keychain_has', { key: `nsec:${pubkey}` })) ?? true;
  } catch (err) {
    warnFailed('keychain_has', err);
    pushDesktopDiag('keychain:has-error', { err: errorText(err) });
    return true;
  }
}

export async function vessaKeychainListAccounts(): Promise<string[]> {
  if (!isVessa) return [];
  try {
    return (await shellInvoke<string[]>('keychain_list_accounts')) ?? [];
  } catch (err) {
    warnFailed('keychain_list_accounts', err);
    return [];
  }
}

export async function vessaKeychainDelete(key: string): Promise<boolean> {
  if (!isVessa) return false;
  try {
    await shellInvoke('keychain_delete', { key });
    return true;
  } catch (err) {
    warnFailed('keychain_delete', err);
    return false;
  }
}

export async function vessaKeychainExportNsec(pubkey: string): Promise<string> {
  if (!isVessa) throw new Error(NOT_IN_DESKTOP);
  const answer = await shellInvoke<string>('keychain_export_nsec', { pubkey });
  if (answer === null || answer === undefined) throw new Error('No key in the OS keychain for this account');
  return answer;
}

export async function vessaSignEvent(pubkey: string, unsigned: unknown): Promise<NostrEvent> {
  const refusal = 'vessaSignEvent: not running in Vessa';
  if (!isVessa) throw new Error(refusal);
  const answer = await shellInvoke<NostrEvent>('sign_event', { pubkey, unsigned });
  if (!answer) throw new Error(refusal);
  return answer;
}

async function cipherCommand(
  wrapper: string,
  cmd: string,
  args: Record<string, unknown>,
): Promise<string> {
  const refusal = `${wrapper}: not running in Vessa`;
  if (!isVessa) throw new Error(refusal);
  const answer = await shellInvoke<string>(cmd, args);
  if (answer === null || answer === undefined) throw new Error(refusal);
  return answer;
}

export function vessaNip44Encrypt(pubkey: string, peerPubkey: string, plaintext: string): Promise<string> {
  return cipherCommand('vessaNip44Encrypt', 'nip44_encrypt', { pubkey, peerPubkey, plaintext });
}

export function vessaNip44Decrypt(pubkey: string, peerPubkey: string, ciphertext: string): Promise<string> {
  return cipherCommand('vessaNip44Decrypt', 'nip44_decrypt', { pubkey, peerPubkey, ciphertext });
}

export function vessaNip04Encrypt(pubkey: string, peerPubkey: string, plaintext: string): Promise<string> {
  return cipherCommand('vessaNip04Encrypt', 'nip04_encrypt', { pubkey, peerPubkey, plaintext });
}

export function vessaNip04Decrypt(pubkey: string, peerPubkey: string, ciphertext: string): Promise<string> {
  return cipherCommand('vessaNip04Decrypt', 'nip04_decrypt', { pubkey, peerPubkey, ciphertext });
}

export async function vessaSignerApprovals(): Promise<number[]> {
  if (!isVessa) return [];
  try {
    return (await shellInvoke<number[]>('signer_approvals')) ?? [];
  } catch (err) {
    warnFailed('signer_approvals', err);
    return [];
  }
}

export async function vessaSignerClearApprovals(): Promise<void> {
  if (!isVessa) return;
  try {
    await shellInvoke('signer_clear_approvals');
  } catch (err) {
    warnFailed('signer_clear_approvals', err);
  }
}

/** One entry of the recent-signing log. */
export type SignedEntry = Record<string, unknown>;

export async function vessaSignerRecentSigned(): Promise<SignedEntry[]> {
  if (!isVessa) return [];
  try {
    return (await shellInvoke<SignedEntry[]>('signer_recent_signed')) ?? [];
  } catch (err) {
    warnFailed('signer_recent_signed', err);
    return [];
  }
}

export async function vessaOpenExternal(url: string): Promise<boolean> {
  if (!isVessa) return false;
  try {
    await shellInvoke('open_external', { url });
    return true;
  } catch (err) {
    warnFailed('open_external', err);
    return false;
  }
}

export async function vessaOpenLightning(uri: string): Promise<boolean> {
  if (!isVessa) return false;
  try {
    await shellInvoke('open_lightning', { uri });
    return true;
  } catch (err) {
    warnFailed('open_lightning', err);
    return false;
  }
}

/** The saved file's path, null when the user cancelled, false when saving failed. */
export async function vessaSaveImage(base64: string, suggestedName: string): Promise<string | null | false> {
  if (!isVessa) return false;
  try {
    return (await shellInvoke<string>('save_image', { base64, suggestedName })) ?? null;
  } catch (err) {
    warnFailed('save_image', err);
    return false;
  }
}

export async function vessaCopyImage(base64: string): Promise<boolean> {
  if (!isVessa) return false;
  try {
    await shellInvoke('copy_image', { base64 });
    return true;
  } catch (err) {
    warnFailed('copy_image', err);
    return false;
  }
}

export async function vessaGetProxy(): Promise<string | null> {
  if (!isVessa) return null;
  try {
    return (await shellInvoke<string>('get_proxy')) ?? null;
  } catch (err) {
    warnFailed('get_proxy', err);
    return null;
  }
}

export async function vessaSetProxy(url: string | null | undefined): Promise<void> {
  if (!isVessa) return;
  const trimmed = typeof url === 'string' ? url.trim() : '';
  await shellInvoke('set_proxy', { url: trimmed === '' ? null : trimmed });
}

export async function vessaGetProxyRequired(): Promise<boolean> {
  if (!isVessa) return false;
  try {
    return (await shellInvoke<boolean>('get_proxy_required')) ?? false;
  } catch (err) {
    warnFailed('get_proxy_required', err);
    return false;
  }
}

export async function vessaSetProxyRequired(required: boolean): Promise<void> {
  if (!isVessa) return;
  await shellInvoke('set_proxy_required', { required });
}

/** Whether the saved proxy configuration failed to load; a failure to ask counts as failed. */
export async function vessaProxyLoadFailed(): Promise<boolean> {
  if (!isVessa) return false;
  try {
    return (await shellInvoke<boolean>('proxy_load_failed')) ?? false;
  } catch {
    return true;
  }
}

let lastWebviewProtection: boolean | null = null;

/**
 * Whether the page's own connections go out without the required proxy. It
 * gates publishing, so it fails closed in the desktop program: only a plain
 * false from the program counts as protected; an error or a missing answer is
 * unprotected, and an earlier answer never stands in for a failed one. The web
 * site has no native proxy: false there.
 */
export async function vessaProxyWebviewUnprotected(): Promise<boolean> {
  if (!isVessa) return false;
  try {
    const answer = await shellInvoke<boolean>('proxy_webview_unprotected');
    lastWebviewProtection = answer !== false;
  } catch {
    lastWebviewProtection = null;
    return true;
  }
  return lastWebviewProtection;
}
