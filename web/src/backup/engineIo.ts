// The backup engine's relay and Blossom I/O: publishing to every backup relay,
// reading from them, and reading (decrypting, caching) manifests.
import { errorText } from '../bridge';
import type { NostrEvent, NostrFilter } from '@nostrify/types';
import {
  idbGetSync,
  idbSetSync,
} from '../storage';
import { noteBackupRelayAnswered } from '../relay';
import {
  MANIFEST_KIND,
  NO_NIP44,
  isOwnEvent,
  isPlaintextManifest,
  newestFirst,
  parseManifest,
  type Manifest,
} from './format';
import {
  hostOf,
} from './blossom';
import { relayKey } from './io';

import {
  EngineState, MANIFEST_CACHE_KEY, MANIFEST_CACHE_MAX,
  withTimeout,
  type BackupUser,
  type RemoteBackupInfo,
} from './engineBase';

export abstract class EngineIo extends EngineState {
  // ---- relays ------------------------------------------------------------------

  protected relaySets(pubkey: string): { primary: string[]; fallback: string[] } {
    const primary = this.deps.primaryRelays(pubkey);
    return { primary, fallback: this.deps.fallbackRelays(primary) };
  }

  /** The unresponsive-relays note of the last all-relay read, or null. */
  unresponsiveNote(): string | null {
    const r = this.lastAllRead;
    if (!r || r.failed.length === 0) return null;
    return `${r.failed.length} of ${r.asked.length} backup relays didn't respond — the newest backup may not have been visible: ${r.failed.map(hostOf).join(', ')}`;
  }

  /** The relays that answered a backup read in this page's life. */
  answeredRelays(): string[] {
    return [...this.answered];
  }

  /** A relay answered a backup read: profile look-ups ask it last from now on. */
  protected noteAnswered(url: string): void {
    this.answered.add(url);
    noteBackupRelayAnswered(url);
  }

  /**
   * Reads backup events: only events of the user, correctly signed, are kept.
   * `stopAfter` 0 asks every relay at once (newest wins).
   */
  async readBackup(
    pubkey: string,
    filter: NostrFilter,
    label: string,
    opts: { extra?: readonly string[]; stopAfter?: number; overallMs: number; perRelayMs: number; kind?: number },
  ): Promise<NostrEvent[]> {
    const { primary, fallback } = this.relaySets(pubkey);
    const blocked = this.deps.blockedRelays();
    const seen = new Set<string>();
    const relays: string[] = [];
    for (const u of [...(opts.extra ?? []), ...primary, ...fallback]) {
      const k = relayKey(u);
      if (seen.has(k) || blocked.has(k)) continue;
      seen.add(k);
      relays.push(u);
    }
    const all = !opts.stopAfter;
    this.log(
      `  Checking ${relays.length} relays for ${label}${all ? ' (all, newest wins)' : ` (stop after ${opts.stopAfter} with results)`}`,
    );
    const kind = opts.kind ?? MANIFEST_KIND;
    const byId = new Map<string, NostrEvent>();
    const keep = (events: readonly NostrEvent[]) => {
      let n = 0;
      for (const e of events) {
        if (!isOwnEvent(e, pubkey, kind) || byId.has(e.id)) continue;
        byId.set(e.id, e);
        n += 1;
      }
      return n;
    };
    const overall = AbortSignal.timeout(opts.overallMs);
    if (all) {
      const failed: string[] = [];
      const answered: string[] = [];
      await Promise.all(
        relays.map(async (url) => {
          try {
            const events = await this.deps.io.read(url, filter, opts.perRelayMs, overall);
            answered.push(url);
            this.noteAnswered(url);
            keep(events);
          } catch {
            failed.push(url);
          }
        }),
      );
      this.lastAllRead = { asked: relays, answered, failed };
    } else {
      let withResults = 0;
      for (const url of relays) {
        if (overall.aborted || withResults >= (opts.stopAfter ?? 1)) break;
        try {
          const events = await this.deps.io.read(url, filter, opts.perRelayMs, overall);
          this.noteAnswered(url);
          if (keep(events) > 0 || events.some((e) => isOwnEvent(e, pubkey, kind))) withResults += 1;
        } catch {
          // next relay
        }
      }
    }
    return [...byId.values()].sort(newestFirst);
  }

  /** Sends an event to the pool, then every primary and fallback relay; the relays that took it. */
  protected async publishEverywhere(
    pubkey: string,
    event: NostrEvent,
    what: string,
  ): Promise<{ pool: boolean; relays: string[]; errors: string[]; asked: number }> {
    const out = { pool: false, relays: [] as string[], errors: [] as string[], asked: 0 };
    if (this.deps.pool) {
      try {
        await this.deps.pool.event(event, { signal: AbortSignal.timeout(10_000) });
        out.pool = true;
      } catch (err) {
        out.errors.push(`pool: ${errorText(err)}`);
      }
    }
    const { primary, fallback } = this.relaySets(pubkey);
    for (const url of [...primary, ...fallback]) {
      out.asked += 1;
      try {
        await this.deps.io.send(url, event, 8_000);
        out.relays.push(url);
        this.log(`  ${url} <- ${what} OK`);
      } catch (err) {
        out.errors.push(`${hostOf(url)}: ${errorText(err)}`);
        this.log(`  ${url} <- ${what} FAILED: ${errorText(err)}`);
      }
    }
    return out;
  }

  // ---- reading manifests -----------------------------------------------------------

  protected cachedManifestText(id: string): string | null {
    const mem = this.manifestTexts.get(id);
    if (mem !== undefined) return mem;
    try {
      const map = JSON.parse(idbGetSync(MANIFEST_CACHE_KEY) ?? '{}') as Record<string, unknown>;
      const v = map[id];
      return typeof v === 'string' ? v : null;
    } catch {
      return null;
    }
  }

  protected cacheManifestText(id: string, text: string): void {
    this.manifestTexts.set(id, text);
    while (this.manifestTexts.size > MANIFEST_CACHE_MAX) {
      const first = this.manifestTexts.keys().next().value;
      if (first === undefined) break;
      this.manifestTexts.delete(first);
    }
    let map: Record<string, string> = {};
    try {
      const parsed = JSON.parse(idbGetSync(MANIFEST_CACHE_KEY) ?? '{}') as unknown;
      if (typeof parsed === 'object' && parsed !== null) map = parsed as Record<string, string>;
    } catch {
      map = {};
    }
    delete map[id];
    map[id] = text;
    const ids = Object.keys(map);
    for (const old of ids.slice(0, Math.max(0, ids.length - MANIFEST_CACHE_MAX))) delete map[old];
    idbSetSync(MANIFEST_CACHE_KEY, JSON.stringify(map));
  }

  /** The manifest of an event: plaintext (older form), cached, or decrypted within `ms`. */
  async readManifest(user: BackupUser, event: NostrEvent, ms: number): Promise<Manifest | null> {
    if (isPlaintextManifest(event.content)) return parseManifest(event.content);
    let text = this.cachedManifestText(event.id);
    if (text === null) {
      let pending = this.decrypting.get(event.content);
      if (!pending) {
        const signer = user.signer;
        const attempt = async (): Promise<string> => {
          if (signer.nip44) {
            try {
              return await signer.nip44.decrypt(user.pubkey, event.content);
            } catch (err) {
              if (!signer.nip04) throw err;
            }
          }
          if (signer.nip04) return signer.nip04.decrypt(user.pubkey, event.content);
          throw new Error(NO_NIP44);
        };
        pending = attempt();
        this.decrypting.set(event.content, pending);
        void pending.then(
          () => this.decrypting.delete(event.content),
          () => this.decrypting.delete(event.content),
        );
      }
      text = await withTimeout(pending, ms, 'signer timed out');
      this.cacheManifestText(event.id, text);
    }
    return parseManifest(text);
  }

  protected remoteInfo(m: Manifest): RemoteBackupInfo {
    return m.kind === 'v4'
      ? {
          timestamp: m.timestamp,
          keys: m.keys,
          chunks: 0,
          encryption: m.encryption,
          relays: [],
          sorvalineNames: m.sorvalineNames,
          stats: m.stats,
        }
      : {
          timestamp: m.timestamp,
          keys: m.keys,
          chunks: m.chunks,
          encryption: m.encryption ?? '',
          relays: m.relays,
          sorvalineNames: m.sorvalineNames ?? [],
          stats: m.stats ?? null,
        };
  }

}
