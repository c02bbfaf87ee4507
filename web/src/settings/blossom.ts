// The Blossom server list as the settings screen edits it: typed addresses,
// the stored list with its fallbacks, the refusal record and the server test.
import { idbGetSync, idbSetSync, STORAGE_KEYS } from '../storage';

/** Built-in servers used when the user's own do not answer. */
export const FALLBACK_BLOSSOM_SERVERS: readonly string[] = [
  'https://blossom.primal.net/',
  'https://cdn.satellite.earth/',
  'https://blossom.band/',
];

export const INVALID_URL = 'Invalid URL';
export const SERVER_EXISTS = 'Server already in list';

/** Server base without trailing slashes, for comparisons and requests. */
export function serverBase(url: string): string {
  return url.replace(/\/+$/, '');
}

// A scheme, unless what follows the colon is a port number ("host:443").
const SCHEME = /^([a-z][a-z0-9+.-]*):(?!\d)/i;

export type BlossomInput = { ok: true; url: string } | { ok: false; error: string };

/**
 * A typed server address in its stored form: https only (a typed scheme of
 * any other kind is refused), "https://" put in front when none was typed,
 * the URL parser's form with a trailing "/".
 */
export function normalizeBlossomInput(typed: string): BlossomInput {
  const text = typed.trim();
  if (text === '') return { ok: false, error: INVALID_URL };
  const scheme = SCHEME.exec(text);
  if (scheme && scheme[1]?.toLowerCase() !== 'https') return { ok: false, error: INVALID_URL };
  let url: URL;
  try {
    url = new URL(scheme ? text : `https://${text}`);
  } catch {
    return { ok: false, error: INVALID_URL };
  }
  if (url.protocol !== 'https:' || url.hostname === '') return { ok: false, error: INVALID_URL };
  const href = url.href;
  return { ok: true, url: href.endsWith('/') ? href : `${href}/` };
}

/** A stored entry in the same form, or null when it does not read. */
function storedForm(entry: string): string | null {
  const r = normalizeBlossomInput(entry);
  return r.ok ? r.url : null;
}

/** The list after adding a typed address, or the refusal to show. */
export function addBlossomServer(
  own: readonly string[],
  fallbacks: readonly string[],
  typed: string,
): { ok: true; servers: string[] } | { ok: false; error: string } {
  const r = normalizeBlossomInput(typed);
  if (!r.ok) return r;
  const known = [...own, ...fallbacks].map((s) => storedForm(s) ?? s);
  if (known.includes(r.url)) return { ok: false, error: SERVER_EXISTS };
  return { ok: true, servers: [...own, r.url] };
}

export function readConfiguredServers(): string[] {
  try {
    const v: unknown = JSON.parse(idbGetSync(STORAGE_KEYS.BLOSSOM_SERVERS) ?? '[]');
    return Array.isArray(v) ? v.filter((s): s is string => typeof s === 'string' && s.trim() !== '') : [];
  } catch {
    return [];
  }
}

/** Your servers: the configured list without the fallbacks. */
export function ownServers(configured: readonly string[], fallbacks = FALLBACK_BLOSSOM_SERVERS): string[] {
  const fb = new Set(fallbacks.map(serverBase));
  return configured.filter((s) => !fb.has(serverBase(s)));
}

/** The list to store: your servers, then the fallbacks when included, without repeats. */
export function composeServerList(own: readonly string[], includeFallbacks: boolean, fallbacks = FALLBACK_BLOSSOM_SERVERS): string[] {
  const out: string[] = [];
  const seen = new Set<string>();
  for (const s of [...own, ...(includeFallbacks ? fallbacks : [])]) {
    const key = serverBase(s);
    if (seen.has(key)) continue;
    seen.add(key);
    out.push(s);
  }
  return out;
}

export function writeConfiguredServers(list: readonly string[]): void {
  idbSetSync(STORAGE_KEYS.BLOSSOM_SERVERS, JSON.stringify(list));
  idbSetSync(STORAGE_KEYS.BLOSSOM_SERVERS_UPDATED_AT, String(Date.now()));
}

// ---------------------------------------------------------------- refusals

/** Servers that refused backups: server (ending in "/") → time of the refusal. */
export function readBlobRejects(text: string | null = idbGetSync(STORAGE_KEYS.BLOSSOM_BLOB_REJECTS)): Record<string, number> {
  if (!text) return {};
  try {
    const v: unknown = JSON.parse(text);
    if (Array.isArray(v)) {
      const now = Date.now();
      return Object.fromEntries(v.filter((s): s is string => typeof s === 'string').map((s) => [s, now]));
    }
    if (typeof v !== 'object' || v === null) return {};
    return Object.fromEntries(
      Object.entries(v as Record<string, unknown>).filter((e): e is [string, number] => typeof e[1] === 'number'),
    );
  } catch {
    return {};
  }
}

/** Clears the refusal of one server (compared without trailing slashes). */
export function clearBlobReject(server: string): void {
  const rejects = readBlobRejects();
  const base = serverBase(server);
  const next = Object.fromEntries(Object.entries(rejects).filter(([s]) => serverBase(s) !== base));
  idbSetSync(STORAGE_KEYS.BLOSSOM_BLOB_REJECTS, JSON.stringify(next));
}

export function isRejected(rejects: Readonly<Record<string, number>>, server: string): boolean {
  const base = serverBase(server);
  return Object.keys(rejects).some((s) => serverBase(s) === base);
}

// ---------------------------------------------------------------- server test

export type BlossomStatus = 'ok' | 'reachable' | 'error';
export const BLOSSOM_TEST_TIMEOUT_MS = 10_000;

/** The test's verdict from the HTTP status (null: no answer). */
export function blossomStatusFor(status: number | null): BlossomStatus {
  if (status === null) return 'error';
  return status === 200 || status === 401 || status === 403 || status === 405 ? 'ok' : 'reachable';
}

export async function testBlossomServer(
  server: string,
  fetcher: typeof fetch = (input, init) => fetch(input, init),
  timeoutMs = BLOSSOM_TEST_TIMEOUT_MS,
): Promise<BlossomStatus> {
  try {
    const res = await fetcher(`${serverBase(server)}/upload`, { method: 'HEAD', signal: AbortSignal.timeout(timeoutMs) });
    return blossomStatusFor(res.status);
  } catch {
    return blossomStatusFor(null);
  }
}
