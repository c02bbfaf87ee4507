// Storing and fetching backup blobs on Blossom servers: the upload with its
// kind-24242 authorisation and read-back check, the server order, downloads.
import { sha256Hex, UPLOAD_AUTH_KIND } from './format';
import type { Signer } from '../auth/types';
import { errorText } from '../bridge';

/** Used when the configured list is absent, unreadable or empty. */
export const BUILT_IN_BLOSSOM_SERVERS: readonly string[] = [
  'https://blossom.primal.net/',
  'https://cdn.satellite.earth/',
  'https://blossom.band/',
];

/** A media host that keeps no backup blobs: never used for backups. */
export const NO_BACKUP_HOST = 'blossom.nostr.build';

export const UPLOAD_LIMIT = 3;
export const PUT_TIMEOUT_MS = 30_000;
export const HEAD_TIMEOUT_MS = 10_000;
export const REJECT_MEMORY_MS = 24 * 3600 * 1000;

export type Fetch = (input: string, init?: RequestInit) => Promise<Response>;

export const serverBase = (url: string): string => url.replace(/\/+$/, '');
const withSlash = (url: string): string => `${serverBase(url)}/`;

function hostOf(url: string): string {
  try {
    return new URL(url).host;
  } catch {
    return url;
  }
}

function isHttpsUrl(value: unknown): value is string {
  if (typeof value !== 'string') return false;
  try {
    const u = new URL(value);
    return u.protocol === 'https:' && u.hostname !== '';
  } catch {
    return false;
  }
}

/** The configured servers (each ending in "/"), or the built-in ones. */
export function backupServers(configured: string | null): string[] {
  let list: string[] = [];
  try {
    const v = configured === null ? null : (JSON.parse(configured) as unknown);
    if (Array.isArray(v)) list = v.filter(isHttpsUrl).map(withSlash);
  } catch {
    list = [];
  }
  list = [...new Set(list)].filter((s) => hostOf(s) !== NO_BACKUP_HOST);
  return list.length > 0 ? list : [...BUILT_IN_BLOSSOM_SERVERS];
}

/** Whether a stored server list is a JSON array of https URLs. */
export function isValidServerList(text: string): boolean {
  try {
    const v = JSON.parse(text) as unknown;
    return Array.isArray(v) && v.every(isHttpsUrl);
  } catch {
    return false;
  }
}

/** The refusal record: server → time of its last refusal (ms); an old plain array counts as refused now. */
export function parseRejects(text: string | null, now: number): Record<string, number> {
  if (!text) return {};
  try {
    const v = JSON.parse(text) as unknown;
    if (Array.isArray(v)) {
      return Object.fromEntries(v.filter((s): s is string => typeof s === 'string').map((s) => [withSlash(s), now]));
    }
    if (typeof v === 'object' && v !== null) {
      return Object.fromEntries(
        Object.entries(v).filter((e): e is [string, number] => typeof e[1] === 'number').map(([s, t]) => [withSlash(s), t]),
      );
    }
  } catch {
    // unreadable: no refusals
  }
  return {};
}

/** Servers refused within the last 24 hours go last, the order otherwise kept. */
export function orderServers(servers: readonly string[], rejects: Record<string, number>, now: number): string[] {
  const recent = (s: string) => {
    const at = rejects[withSlash(s)];
    return at !== undefined && now - at < REJECT_MEMORY_MS;
  };
  return [...servers.filter((s) => !recent(s)), ...servers.filter(recent)];
}

export interface UploadResult {
  blobUrl: string | null;
  hash: string | null;
  count: number;
  errors: string[];
  verified: string[];
  signFailed: boolean;
  /** Servers that answered 415 (to be remembered as refusing). */
  refused: string[];
}

function timeoutSignal(ms: number): AbortSignal {
  return AbortSignal.timeout(ms);
}


function base64Of(text: string): string {
  const bytes = new TextEncoder().encode(text);
  let s = '';
  for (const b of bytes) s += String.fromCharCode(b);
  return btoa(s);
}

/** Uploads a text file to the servers in order until 3 of them serve it back. */
export async function uploadToBlossom(opts: {
  fileName: string;
  text: string;
  signer: Signer;
  servers: readonly string[];
  fetch: Fetch;
  log: (line: string) => void;
  now?: () => number;
  limit?: number;
}): Promise<UploadResult> {
  const limit = opts.limit ?? UPLOAD_LIMIT;
  const bytes = new TextEncoder().encode(opts.text);
  const hash = sha256Hex(bytes);
  const result: UploadResult = { blobUrl: null, hash: null, count: 0, errors: [], verified: [], signFailed: false, refused: [] };
  const nowSecs = Math.floor((opts.now?.() ?? Date.now()) / 1000);
  let auth: string;
  try {
    const signed = await opts.signer.signEvent({
      kind: UPLOAD_AUTH_KIND,
      content: `Upload ${opts.fileName}`,
      tags: [
        ['t', 'upload'],
        ['x', hash],
        ['size', String(bytes.length)],
        ['expiration', String(nowSecs + 3600)],
      ],
      created_at: nowSecs,
    });
    auth = `Nostr ${base64Of(JSON.stringify(signed))}`;
  } catch (err) {
    opts.log(`  Could not sign the upload authorization: ${errorText(err)}`);
    result.signFailed = true;
    result.errors.push(errorText(err));
    return result;
  }
  for (const server of opts.servers) {
    if (result.count >= limit) break;
    const base = serverBase(server);
    const host = hostOf(server);
    try {
      const res = await opts.fetch(`${base}/upload`, {
        method: 'PUT',
        headers: { authorization: auth, 'content-type': 'text/plain' },
        body: bytes,
        signal: timeoutSignal(PUT_TIMEOUT_MS),
      });
      if (!res.ok) {
        if (res.status === 415) {
          result.refused.push(withSlash(server));
          opts.log(`  ${server} rejects backup blobs (HTTP 415) — flagged; consider removing it`);
        } else {
          opts.log(`  ${server} failed: HTTP ${res.status}`);
        }
        result.errors.push(`${host}: HTTP ${res.status}`);
        continue;
      }
      let reported: unknown;
      try {
        reported = ((await res.json()) as { sha256?: unknown }).sha256;
      } catch {
        reported = undefined;
      }
      if (typeof reported === 'string' && reported.toLowerCase() !== hash) {
        opts.log(
          `  ${server} reported sha256 ${reported.slice(0, 12)}… != locally computed ${hash.slice(0, 12)}… — using OURS`,
        );
      }
      let head: Response;
      try {
        head = await opts.fetch(`${base}/${hash}`, { method: 'HEAD', signal: timeoutSignal(HEAD_TIMEOUT_MS) });
      } catch (err) {
        opts.log(`  ${server} accepted the upload but the read-back check failed (${errorText(err)}) — not counting it`);
        result.errors.push(`${host}: read-back failed (${errorText(err)})`);
        continue;
      }
      if (!head.ok) {
        opts.log(`  ${server} accepted the upload but does not serve the blob (HEAD ${head.status}) — not counting it`);
        result.errors.push(`${host}: blob unreadable after upload (HEAD ${head.status})`);
        continue;
      }
      if (!result.blobUrl) {
        result.blobUrl = `${base}/${hash}`;
        result.hash = hash;
      }
      result.verified.push(withSlash(server));
      result.count += 1;
      opts.log(`  Uploaded to ${server} (${result.count}/${limit}, read-back verified)`);
    } catch (err) {
      opts.log(`  ${server} failed: ${errorText(err)}`);
      result.errors.push(`${host}: ${errorText(err)}`);
    }
  }
  return result;
}

/** The blob addresses to try, in order, without repeats. */
export function blobCandidates(
  blossomUrl: string,
  hash: string | undefined,
  groups: ReadonlyArray<readonly string[]>,
): string[] {
  const out: string[] = [];
  const add = (u: string) => {
    if (isHttpsUrl(u) && !out.includes(u)) out.push(u);
  };
  add(blossomUrl);
  if (hash) for (const g of groups) for (const s of g) add(`${serverBase(s)}/${hash}`);
  return out;
}

/** Downloads the first blob that answers; null with the hosts tried when none did. */
export async function downloadBlob(
  urls: readonly string[],
  fetchFn: Fetch,
  timeoutMs: number,
  log: (line: string) => void,
  announce: (url: string) => string,
): Promise<{ text: string; url: string } | { text: null; tried: string[] }> {
  const tried: string[] = [];
  for (const url of urls) {
    tried.push(hostOf(url));
    log(announce(url));
    try {
      const res = await fetchFn(url, { signal: timeoutSignal(timeoutMs) });
      if (!res.ok) {
        log(`  ${hostOf(url)}: HTTP ${res.status}`);
        continue;
      }
      return { text: await res.text(), url };
    } catch (err) {
      log(`  ${hostOf(url)}: ${errorText(err)}`);
    }
  }
  return { text: null, tried: [...new Set(tried)] };
}

export { hostOf };
