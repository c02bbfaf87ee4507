// Feed coverage records ("feed-coverage:v2:" + hash of the feed's query key)
// and the feed model check that clears every cached feed when the model changes.
import { feedHash } from './feedHash';
import { CUSTOM_FEED_CACHE_PREFIX, FEED_COVERAGE_PREFIX } from './keys';
import { idbGet, idbKeys, idbRemove, idbSet } from './kv';
import { clearNotesCache } from './notesCache';

export const FEED_MODEL_KEY = 'sorvaline:feed-model-version';
export const FEED_MODEL_VERSION = 'page-v2';

export interface CoverageRecord {
  version: 2;
  [field: string]: unknown;
}

const memory = new Map<string, CoverageRecord>();

export function coverageKey(queryKey: unknown): string {
  return `${FEED_COVERAGE_PREFIX}v2:${feedHash(JSON.stringify(queryKey))}`;
}

function isRecord(v: unknown): v is CoverageRecord {
  return !!v && typeof v === 'object' && (v as { version?: unknown }).version === 2;
}

export async function loadCoverage(queryKey: unknown): Promise<CoverageRecord | null> {
  const key = coverageKey(queryKey);
  const known = memory.get(key);
  if (known) return known;
  try {
    const raw = await idbGet(key);
    const parsed: unknown = raw === null ? null : JSON.parse(raw);
    if (!isRecord(parsed)) return null;
    memory.set(key, parsed);
    return parsed;
  } catch {
    return null;
  }
}

export function saveCoverage(queryKey: unknown, record: CoverageRecord): void {
  const key = coverageKey(queryKey);
  memory.set(key, record);
  idbSet(key, JSON.stringify(record)).catch(() => {});
}

export async function deleteCoverage(queryKey: unknown): Promise<void> {
  const key = coverageKey(queryKey);
  memory.delete(key);
  await idbRemove(key).catch(() => {});
}

let modelChecked: Promise<void> | null = null;

/** Once per page, before the first feed query: a changed model clears board pages, coverage and the notes cache. */
export function checkFeedModel(): Promise<void> {
  modelChecked ??= (async () => {
    try {
      if (localStorage.getItem(FEED_MODEL_KEY) === FEED_MODEL_VERSION) return;
      for (const key of await idbKeys()) {
        if (key.startsWith(CUSTOM_FEED_CACHE_PREFIX) || key.startsWith(FEED_COVERAGE_PREFIX)) await idbRemove(key);
      }
      memory.clear();
      await clearNotesCache();
      localStorage.setItem(FEED_MODEL_KEY, FEED_MODEL_VERSION);
    } catch {
      // ignored: the check runs again at the next page load
    }
  })();
  return modelChecked;
}
