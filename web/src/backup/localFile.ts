// The local backup file: building it with its checksum, the preview with its
// warnings, restoring it, and the download reminder.
import { STORAGE_KEYS, restoredConfigText } from '../storage';
import { isValidServerList } from './blossom';
import { BACKUP_KEY_LIST, backupStats, boardNames, sha256Hex, type KeyReader } from './format';

const K = STORAGE_KEYS;

export const LOCAL_DOWNLOAD_KEY = 'sorvaline:last-local-download-ts';
export const REMINDER_AFTER_MS = 2_592_000_000;
export const REMINDER_DELAY_MS = 2_000;
export const RESTORE_HISTORY_MAX = 3;
export const SITE_NAME = 'sorvalines.app';

export const INFO_SENTENCE = `This file holds all your settings on ${SITE_NAME}: custom feeds, filters, dismissed notes, RSS feeds and display preferences. Importing it restores everything on ${SITE_NAME} except your follower list; it does not help other Nostr apps.`;

export interface LocalFileStats {
  sorvalines: number;
  savedForLater: number;
  dismissed: number;
  rssFeeds: number;
  filterRules: number;
}

export interface LocalBackupFile {
  version: 4;
  site: string;
  createdAt: string;
  createdAtUnix: number;
  stats: LocalFileStats;
  sorvalineNames: string[];
  info: string;
  settings: Record<string, string>;
  checksum: string;
}

function listLength(text: string | null): number {
  try {
    const v = JSON.parse(text ?? 'null') as unknown;
    return Array.isArray(v) ? v.length : 0;
  } catch {
    return 0;
  }
}

export function fileStats(read: KeyReader): LocalFileStats {
  const s = backupStats(read);
  return {
    sorvalines: s.sorvalines,
    savedForLater: s.savedForLater,
    dismissed: s.dismissed,
    rssFeeds: listLength(read(K.RSS_FEEDS)),
    filterRules: listLength(read(K.HIDE_EXACT_TEXT)),
  };
}

/** The checksum: hex SHA-256 of the compact JSON of the settings map. */
export const settingsChecksum = (settings: unknown): string => sha256Hex(JSON.stringify(settings));

export function buildLocalFile(read: KeyReader, nowMs: number): { name: string; text: string } {
  const settings: Record<string, string> = {};
  for (const key of BACKUP_KEY_LIST) {
    const v = read(key);
    if (v !== null) settings[key] = v;
  }
  const file: LocalBackupFile = {
    version: 4,
    site: SITE_NAME,
    createdAt: new Date(nowMs).toISOString(),
    createdAtUnix: Math.floor(nowMs / 1000),
    stats: fileStats(read),
    sorvalineNames: boardNames(read, 'Untitled'),
    info: INFO_SENTENCE,
    settings,
    checksum: settingsChecksum(settings),
  };
  return {
    name: `sorvalines-backup-${new Date(nowMs).toISOString().slice(0, 10)}.json`,
    text: JSON.stringify(file, null, 2),
  };
}

type Obj = Record<string, unknown>;
const isObj = (v: unknown): v is Obj => typeof v === 'object' && v !== null && !Array.isArray(v);

/** The incoming settings of a file: its `settings` object, else the whole object. */
function incomingOf(parsed: Obj): Obj {
  return isObj(parsed.settings) ? parsed.settings : parsed;
}

export type FilePreview = { ok: false; notice: 'Invalid backup file' } | { ok: true; warnings: string[] };

/** Compares the file's counts with the current ones; a warning for each that would go down. */
export function previewLocalFile(text: string, read: KeyReader): FilePreview {
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return { ok: false, notice: 'Invalid backup file' };
  }
  if (!isObj(parsed)) return { ok: false, notice: 'Invalid backup file' };
  const incoming = incomingOf(parsed);
  const inRead: KeyReader = (k) => (typeof incoming[k] === 'string' ? (incoming[k] as string) : null);
  const now = fileStats(read);
  const next = fileStats(inRead);
  const fields: Array<[string, number, number]> = [
    ['Sorvalines', next.sorvalines, now.sorvalines],
    ['Saved-for-later notes', next.savedForLater, now.savedForLater],
    ['Dismissed notes', next.dismissed, now.dismissed],
    ['RSS feeds', next.rssFeeds, now.rssFeeds],
  ];
  return {
    ok: true,
    warnings: fields.filter(([, a, b]) => a < b && b > 0).map(([f, a, b]) => `${f}: ${a} (was ${b})`),
  };
}

export interface FileRestoreEnv {
  read: KeyReader;
  /** Stores one key (primes the mirror and persists); false when the write failed. */
  write(key: string, value: string): Promise<boolean>;
  /** Applies a proxy template through its setter; false when its validator refuses it. */
  applyProxyTemplate(key: string, value: string): boolean;
  nowMs: number;
}

export type FileRestoreResult = { ok: true; notice: string } | { ok: false; notice: string; error: string };

const SKIPPED_TEMPLATE = 'Skipped an invalid image or title proxy template.';

/** Restores a local file's settings (the backup keys only); tombstones and checkpoints stay. */
export async function restoreLocalFile(text: string, env: FileRestoreEnv): Promise<FileRestoreResult> {
  const failed = (error: string): FileRestoreResult => ({ ok: false, notice: 'Restore failed', error });
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return failed('Backup file is not valid JSON');
  }
  if (!isObj(parsed)) return failed('Invalid backup file');
  const incoming = incomingOf(parsed);
  if (parsed.checksum !== undefined && parsed.checksum !== settingsChecksum(incoming)) {
    return failed('Backup checksum mismatch — file may be corrupted or tampered with');
  }
  const history = (() => {
    try {
      const v = JSON.parse(env.read(K.RESTORE_HISTORY) ?? '[]') as unknown;
      return Array.isArray(v) ? v : [];
    } catch {
      return [];
    }
  })();
  const current: Record<string, string> = {};
  for (const key of BACKUP_KEY_LIST) {
    const v = env.read(key);
    if (v !== null) current[key] = v;
  }
  const stats = fileStats(env.read);
  const record = {
    timestamp: env.nowMs,
    source: 'file',
    version: 4,
    stats: { sorvalines: stats.sorvalines, savedForLater: stats.savedForLater, dismissed: stats.dismissed },
    sorvalineNames: boardNames(env.read, 'Untitled'),
    data: current,
    name: 'Before file restore',
  };
  await env.write(K.RESTORE_HISTORY, JSON.stringify([record, ...history].slice(0, RESTORE_HISTORY_MAX)));
  let stored = 0;
  let total = 0;
  let failures = 0;
  let skippedTemplate = false;
  for (const [key, value] of Object.entries(incoming)) {
    if (!BACKUP_KEY_LIST.includes(key) || typeof value !== 'string') continue;
    if (key === K.IMAGE_PROXY_TEMPLATE || key === K.TITLE_PROXY_TEMPLATE) {
      if (env.applyProxyTemplate(key, value)) stored += 1;
      else skippedTemplate = true;
      continue;
    }
    if (key === K.BLOSSOM_SERVERS && !isValidServerList(value)) continue;
    let text = value;
    if (key === K.APP_CONFIG) {
      const checked = restoredConfigText(value, env.read(key));
      if (checked === null) continue;
      text = checked;
    }
    total += 1;
    if (await env.write(key, text)) stored += 1;
    else failures += 1;
  }
  if (failures > 0) {
    return failed(`Restore incomplete: ${failures}/${total} keys failed to persist (storage full?)`);
  }
  return { ok: true, notice: `Restored ${stored} settings${skippedTemplate ? `. ${SKIPPED_TEMPLATE}` : ''}` };
}

/** The reminder: null = record now, no reminder; true = show; false = nothing. */
export function reminderDue(lastDownload: string | null, nowMs: number): 'record' | 'show' | 'none' {
  if (lastDownload === null) return 'record';
  const at = Number(lastDownload);
  if (!Number.isFinite(at)) return 'record';
  return nowMs - at > REMINDER_AFTER_MS ? 'show' : 'none';
}
