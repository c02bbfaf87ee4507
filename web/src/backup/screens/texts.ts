// The texts of the backup screens that depend on a result: the sync notice,
// the logout log lines, checkpoint stat lines.
import { shortAgo, type BackupStats } from '../format';
import type { SyncResult } from '../engine';

export interface NoticeText {
  title: string;
  description: string;
  indicatorSaved?: boolean;
}

/** Adds " Note: <note>." after the first sentence. */
function withNoteAfterFirst(text: string, note: string | null): string {
  if (!note) return text;
  const i = text.search(/[.!?](\s|$)/);
  if (i < 0) return `${text} Note: ${note}.`;
  return `${text.slice(0, i + 1)} Note: ${note}.${text.slice(i + 1)}`;
}

/** The notice after "Sync from another device". */
export function syncNotice(r: SyncResult, nowSecs: number, note: string | null): NoticeText {
  const ago = shortAgo(r.remoteTs ?? 0, nowSecs);
  switch (r.status) {
    case 'merged':
      return {
        title: 'Synced',
        description: withNoteAfterFirst(`Merged a newer backup saved ${ago} from another device.`, note),
        indicatorSaved: true,
      };
    case 'held':
      return {
        title: 'Sync paused — needs your say-so',
        description: withNoteAfterFirst(`${r.detail} Open Backup & Restore to review it.`, note),
      };
    case 'up-to-date':
      return {
        title: 'Already in sync',
        description: withNoteAfterFirst(
          `${r.detail} The newest backup on your relays is from ${ago} and this device has already merged it. If another device shows a different number, compare against the counts above — the Saved sorvaline lists only the notes it could fetch from relays just now.`,
          note,
        ),
      };
    case 'none-found':
      return {
        title: 'Can’t find newer',
        description: `No backup manifest was found on any of your relays.${note ? ` Note: ${note}.` : ' Check your relay list in Advanced Settings.'}`,
      };
    default:
      return { title: 'Sync failed', description: `${r.detail || 'Could not reach your relays.'}${note ? ` Note: ${note}.` : ''}` };
  }
}

export const SYNC_TIMEOUT_DETAIL = 'The check did not finish in 90 seconds — your relays or your remote signer are not responding.';

export function statLines(stats: BackupStats | null | undefined, names: readonly string[] | undefined): [string, string] {
  const n = stats?.sorvalines ?? 0;
  const first = `${n} sorvalines${n > 0 && names && names.length > 0 ? `: ${names.join(', ')}` : ''}`;
  return [first, `${stats?.savedForLater ?? 0} saved, ${stats?.dismissed ?? 0} dismissed`];
}
