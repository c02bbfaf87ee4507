// Uploading media to Blossom servers: the server list, one upload with a
// signed authorisation per server, then mirrors on two further servers.
import { BlossomUploader } from '@nostrify/nostrify/uploaders';
import type { NostrSigner } from '@nostrify/types';
import { BUILT_IN_MEDIA_SERVERS, isBlockedMedia, mirrorUrl } from '../cards';
import { PUBLISH_PROXY_REFUSAL, webviewUnprotected } from '../relay';
import { errorText } from '../bridge';

export const UPLOAD_TIMEOUT_MS = 10_000;
export const MIRROR_WAIT_MS = 4_000;
export const MIN_UPLOAD_SERVERS = 3;
export const NOT_LOGGED_IN_UPLOAD = 'Must be logged in to upload files';
export const ALL_SERVERS_FAILED = 'All upload servers failed';

const withSlash = (u: string) => (u.endsWith('/') ? u : `${u}/`);

/** The servers "server" tags of a kind-10063 list name that may be used. */
export function serversOfList(tags: readonly string[][]): string[] {
  const out: string[] = [];
  for (const t of tags) {
    if (t[0] !== 'server' || typeof t[1] !== 'string') continue;
    let url: URL;
    try {
      url = new URL(t[1]);
    } catch {
      continue;
    }
    if (url.protocol !== 'https:' || isBlockedMedia(url.href)) continue;
    const s = withSlash(t[1]);
    if (!out.includes(s)) out.push(s);
  }
  return out;
}

/** The upload servers: the user's list, filled from the defaults to at least 3. */
export function uploadServers(userServers: readonly string[], defaults: readonly string[] = BUILT_IN_MEDIA_SERVERS): string[] {
  const out = [...userServers];
  for (const d of defaults) {
    if (out.length >= MIN_UPLOAD_SERVERS) break;
    const s = withSlash(d);
    if (!out.includes(s)) out.push(s);
  }
  return out;
}

export interface UploadDeps {
  signer: NostrSigner | null;
  servers: readonly string[];
  fetch?: typeof fetch;
  timeoutMs?: number;
  mirrorWaitMs?: number;
}

function extensionOf(file: File, url: string): string {
  const fromUrl = /\.([a-z0-9]{1,8})$/i.exec(new URL(url).pathname)?.[1];
  if (fromUrl) return `.${fromUrl.toLowerCase()}`;
  const fromName = /\.([a-z0-9]{1,8})$/i.exec(file.name)?.[1];
  return fromName ? `.${fromName.toLowerCase()}` : '';
}

async function uploadTo(server: string, file: File, deps: UploadDeps, signer: NostrSigner): Promise<string[][]> {
  const ms = deps.timeoutMs ?? UPLOAD_TIMEOUT_MS;
  const uploader = new BlossomUploader({ servers: [server], signer, ...(deps.fetch ? { fetch: deps.fetch } : {}) });
  const controller = new AbortController();
  let timer: ReturnType<typeof setTimeout> | undefined;
  const timeout = new Promise<never>((_, reject) => {
    timer = setTimeout(() => {
      controller.abort();
      reject(new Error(`Upload to ${server} timed out after ${ms}ms`));
    }, ms);
  });
  try {
    return await Promise.race([
      uploader.upload(file, { signal: controller.signal }).catch((err: unknown) => {
        // Promise.any wraps the one server's failure; answer that failure itself.
        throw err instanceof AggregateError && err.errors[0] instanceof Error ? err.errors[0] : err;
      }),
      timeout,
    ]);
  } finally {
    clearTimeout(timer);
  }
}

/**
 * Uploads a file to the first server that takes it, then mirrors it on the first two other
 * servers; answers NIP-94 style tags with one "fallback" per finished mirror.
 */
export async function uploadMedia(file: File, deps: UploadDeps): Promise<string[][]> {
  const signer = deps.signer;
  if (!signer) throw new Error(NOT_LOGGED_IN_UPLOAD);
  // The signed authorisation ties the address it leaves from to the key.
  if (await webviewUnprotected()) throw new Error(PUBLISH_PROXY_REFUSAL);
  let lastError: unknown = null;
  for (const [i, server] of deps.servers.entries()) {
    let tags: string[][];
    try {
      tags = await uploadTo(server, file, deps, signer);
    } catch (err) {
      lastError = err;
      console.warn(`[blossom] upload to ${server} failed:`, errorText(err));
      continue;
    }
    const url = tags.find((t) => t[0] === 'url')?.[1] ?? '';
    const hash = tags.find((t) => t[0] === 'x')?.[1] ?? '';
    const others = deps.servers.filter((_, j) => j !== i).slice(0, 2);
    const done: string[] = [];
    const mirrors = others.map((s) =>
      uploadTo(s, file, deps, signer).then(
        () => void done.push(s),
        () => undefined,
      ),
    );
    let waitTimer: ReturnType<typeof setTimeout> | undefined;
    await Promise.race([
      Promise.all(mirrors),
      new Promise<void>((r) => {
        waitTimer = setTimeout(r, deps.mirrorWaitMs ?? MIRROR_WAIT_MS);
      }),
    ]);
    clearTimeout(waitTimer);
    const ext = url ? extensionOf(file, url) : '';
    // Mirrors in list order, whatever order they finished in.
    for (const s of others.filter((o) => done.includes(o))) {
      if (hash) tags.push(['fallback', mirrorUrl(s, hash, ext)]);
    }
    if (done.length === 0) console.warn('[blossom] blob landed on only 1 server; redundancy not guaranteed');
    return tags;
  }
  if (lastError instanceof Error) throw lastError;
  throw new Error(ALL_SERVERS_FAILED);
}

/** The composer's record of an upload's tags. */
export function mediaOfTags(tags: readonly string[][]): { url: string; sha256?: string; mime?: string; fallbacks: string[] } {
  const get = (n: string) => tags.find((t) => t[0] === n)?.[1];
  const sha256 = get('x');
  const mime = get('m');
  return {
    url: get('url') ?? '',
    ...(sha256 ? { sha256 } : {}),
    ...(mime ? { mime } : {}),
    fallbacks: tags.filter((t) => t[0] === 'fallback' && t[1]).map((t) => t[1]!),
  };
}
