// The local backup file: its form and checksum, the preview warnings, the
// restore with its refusals, and the download reminder.
import { describe, expect, it } from 'vitest';
import {
  RESTORE_HISTORY_MAX,
  buildLocalFile,
  previewLocalFile,
  reminderDue,
  restoreLocalFile,
  settingsChecksum,
  type FileRestoreEnv,
} from '../../src/backup/localFile';
import { STORAGE_KEYS as K } from '../../src/storage/keys';

const NOW = Date.UTC(2026, 11, 17, 10, 0, 0);

function memory(initial: Record<string, unknown> = {}) {
  const map = new Map<string, string>(
    Object.entries(initial).map(([k, v]) => [k, typeof v === 'string' ? v : JSON.stringify(v)]),
  );
  const applied: Array<[string, string]> = [];
  const env: FileRestoreEnv = {
    read: (k) => map.get(k) ?? null,
    write: async (k, v) => {
      if (k === 'fail-me') return false;
      map.set(k, v);
      return true;
    },
    applyProxyTemplate: (k, v) => {
      if (!v.startsWith('https://')) return false;
      applied.push([k, v]);
      map.set(k, v);
      return true;
    },
    nowMs: NOW,
  };
  return { map, env, applied };
}

describe('the local file', () => {
  it('is named by the UTC date, pretty-printed, with the backup keys and their checksum', () => {
    const { env } = memory({ [K.CUSTOM_FEEDS]: [{ id: 'b' }], [K.HIDE_EXACT_TEXT]: ['x', 'y'], unrelated: 'z' });
    const { name, text } = buildLocalFile(env.read, NOW);
    expect(name).toBe('sorvalines-backup-2026-12-17.json');
    expect(text.split('\n')[1]).toBe('  "version": 4,');
    const file = JSON.parse(text) as { settings: Record<string, string>; checksum: string; stats: unknown; sorvalineNames: string[] };
    expect(Object.keys(file.settings)).toEqual([K.CUSTOM_FEEDS, K.HIDE_EXACT_TEXT]);
    expect(file.checksum).toBe(settingsChecksum(file.settings));
    expect(file.stats).toEqual({ sorvalines: 1, savedForLater: 0, dismissed: 0, rssFeeds: 0, filterRules: 2 });
    expect(file.sorvalineNames).toEqual(['Untitled']);
  });

  it('round-trips: download on one device, restore on another', async () => {
    const a = memory({ [K.DISMISSED_NOTES]: ['d1', 'd2'], [K.RSS_FEEDS]: ['https://f.example/rss'] });
    const { text } = buildLocalFile(a.env.read, NOW);
    const b = memory({ [K.DISMISSED_NOTES]: ['mine'] });
    expect(await restoreLocalFile(text, b.env)).toEqual({ ok: true, notice: 'Restored 2 settings' });
    expect(b.map.get(K.DISMISSED_NOTES)).toBe('["d1","d2"]');
    const history = JSON.parse(b.map.get(K.RESTORE_HISTORY) ?? '[]') as Array<{ name: string; data: Record<string, string> }>;
    expect(history[0]).toMatchObject({ name: 'Before file restore', data: { [K.DISMISSED_NOTES]: '["mine"]' } });
  });

  it.each([
    ['a bad relay list keeps this device\'s', { theme: 'dark', relayMetadata: { relays: 'x', updatedAt: 1 } }, { theme: 'dark', relayMetadata: { relays: [{ url: 'wss://mine.example/', read: true, write: true }], updatedAt: 3 } }],
    ['a bad theme keeps this device\'s', { theme: 'blue', publishClientTag: true }, { theme: 'light', publishClientTag: true }],
    ['not an object keeps this device\'s', 'dark', { theme: 'light', relayMetadata: { relays: [{ url: 'wss://mine.example/', read: true, write: true }], updatedAt: 3 } }],
  ])('a restored configuration is checked member by member: %s', async (_name, incoming, expected) => {
    const mine = { theme: 'light', relayMetadata: { relays: [{ url: 'wss://mine.example/', read: true, write: true }], updatedAt: 3 } };
    const b = memory({ [K.APP_CONFIG]: mine });
    const settings = { [K.APP_CONFIG]: JSON.stringify(incoming) };
    const r = await restoreLocalFile(JSON.stringify({ settings, checksum: settingsChecksum(settings) }), b.env);
    expect(r.ok).toBe(true);
    expect(JSON.parse(b.map.get(K.APP_CONFIG) ?? 'null')).toEqual(expected);
  });

  it.each([
    ['not JSON', 'nope', 'Backup file is not valid JSON'],
    ['an array', '[1]', 'Invalid backup file'],
    [
      'edited settings',
      JSON.stringify({ settings: { [K.DISMISSED_NOTES]: '["x"]' }, checksum: settingsChecksum({ [K.DISMISSED_NOTES]: '[]' }) }),
      'Backup checksum mismatch — file may be corrupted or tampered with',
    ],
  ])('refuses %s', async (_n, text, error) => {
    const m = memory({ [K.DISMISSED_NOTES]: ['keep'] });
    expect(await restoreLocalFile(text, m.env)).toEqual({ ok: false, notice: 'Restore failed', error });
    expect(m.map.get(K.DISMISSED_NOTES)).toBe('["keep"]');
  });

  it.each([
    ['without a checksum', { settings: { [K.DISMISSED_NOTES]: '["x"]' } }, 'Restored 1 settings'],
    ['only foreign keys', { settings: { foreign: '1' } }, 'Restored 0 settings'],
    ['a bare map', { [K.DISMISSED_NOTES]: '["x"]', other: 'y' }, 'Restored 1 settings'],
    [
      'a refused template',
      { settings: { [K.IMAGE_PROXY_TEMPLATE]: 'javascript:x', [K.TITLE_PROXY_TEMPLATE]: 'https://t.example/{url}' } },
      'Restored 1 settings. Skipped an invalid image or title proxy template.',
    ],
    ['a server list that is not https', { settings: { [K.BLOSSOM_SERVERS]: '["http://x.example"]' } }, 'Restored 0 settings'],
  ])('restores %s', async (_n, body, notice) => {
    const m = memory();
    expect(await restoreLocalFile(JSON.stringify(body), m.env)).toEqual({ ok: true, notice });
    expect(m.map.has(K.IMAGE_PROXY_TEMPLATE)).toBe(false);
    expect(m.map.has(K.BLOSSOM_SERVERS)).toBe(false);
  });

  it('applies templates through their setter and keeps at most three history records, newest first', async () => {
    const m = memory();
    for (let i = 0; i < 5; i++) {
      m.env.nowMs = NOW + i;
      await restoreLocalFile(JSON.stringify({ settings: { [K.TITLE_PROXY_TEMPLATE]: `https://t${i}.example/` } }), m.env);
    }
    expect(m.applied).toHaveLength(5);
    const history = JSON.parse(m.map.get(K.RESTORE_HISTORY) ?? '[]') as Array<{ timestamp: number }>;
    expect(history.map((h) => h.timestamp)).toEqual([NOW + 4, NOW + 3, NOW + 2]);
    expect(history).toHaveLength(RESTORE_HISTORY_MAX);
  });

  it('warns for each count the file would lower', () => {
    const m = memory({ [K.CUSTOM_FEEDS]: [{ id: 'a' }, { id: 'b' }], [K.DISMISSED_NOTES]: ['x'] });
    const file = { settings: { [K.CUSTOM_FEEDS]: '[{"id":"a"}]', [K.RSS_FEEDS]: '["r"]' } };
    expect(previewLocalFile(JSON.stringify(file), m.env.read)).toEqual({
      ok: true,
      warnings: ['Sorvalines: 1 (was 2)', 'Dismissed notes: 0 (was 1)'],
    });
    expect(previewLocalFile('"text"', m.env.read)).toEqual({ ok: false, notice: 'Invalid backup file' });
  });

  it.each([
    ['never downloaded', null, 0, 'record'],
    ['just downloaded', String(NOW), 0, 'none'],
    ['30 days ago exactly', String(NOW), 2_592_000_000, 'none'],
    ['over 30 days ago', String(NOW), 2_592_000_001, 'show'],
  ])('reminder: %s', (_n, last, later, want) => {
    expect(reminderDue(last, NOW + later)).toBe(want);
  });
});
