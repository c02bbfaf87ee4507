import { describe, expect, it } from 'vitest';
import {
  ACCOUNT_KEYS,
  BACKUP_KEYS,
  DEVICE_KEYS,
  STORAGE_KEYS,
  TOMBSTONED_KEYS,
  USER_KEYS,
  WATCHED_KEYS,
  isLocalStorageOnlyKey,
  isWatchedKey,
} from './keys';

describe('key table and lists', () => {
  it('has the sizes and shapes the rest of the page relies on', () => {
    const keys = Object.values(STORAGE_KEYS);
    expect(keys).toHaveLength(88);
    expect(new Set(keys).size).toBe(88);
    expect(keys.filter((k) => k.startsWith('sorvaline:'))).toHaveLength(76);
    expect([DEVICE_KEYS.length, USER_KEYS.length, BACKUP_KEYS.length, ACCOUNT_KEYS.length]).toEqual([13, 60, 125, 139]);
    expect([WATCHED_KEYS.length, TOMBSTONED_KEYS.length]).toEqual([16, 12]);
    expect(new Set(ACCOUNT_KEYS).size).toBe(139);
    expect(BACKUP_KEYS.slice(60, 65)).toEqual([
      'sorvaline:thread-dialog-geometry',
      'web:sorvaline:thread-dialog-geometry',
      'desktop:sorvaline:thread-dialog-geometry',
      'mobile:sorvaline:thread-dialog-geometry',
      'tablet:sorvaline:thread-dialog-geometry',
    ]);
    expect(ACCOUNT_KEYS.slice(60, 74)).toContain('sorvaline:last-synced-manifest-id');
    for (const key of [STORAGE_KEYS.NWC, STORAGE_KEYS.BACKUP_CHECKED]) {
      expect(ACCOUNT_KEYS).not.toContain(key);
      expect(BACKUP_KEYS).not.toContain(key);
    }
  });

  it.each([
    ['nostr-custom-feeds', true],
    ['desktop:sorvaline:file-logging', true],
    ['tablet:collapsed-notes', true],
    ['phone:collapsed-notes', false],
    ['sorvaline:app-config', false],
    ['web:sorvaline:app-config', false],
  ])('watched %s → %s', (key, watched) => {
    expect(isWatchedKey(key)).toBe(watched);
  });

  it.each([
    ['sorvaline:login', true],
    ['sorvaline:amber-client-nsec', true],
    ['sorvaline:backup-checked-ls:' + 'a'.repeat(64), true],
    ['nostr-friends', true],
    ['sorvaline:app-config', false],
    ['collapsed-notes', false],
  ])('localStorage-only %s → %s', (key, only) => {
    expect(isLocalStorageOnlyKey(key)).toBe(only);
  });
});
