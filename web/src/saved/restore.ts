// Restoring the user's own notes from the dismissed list (offered in the
// settings): they are looked up on the relays in batches and undismissed.
import type { NostrFilter } from '@nostrify/types';
import type { NoticeHandle, NoticeInput } from '../ui/notices';
import type { DismissalState } from './dismissal';
import { RESTORE_NONE_DESCRIPTION, RESTORE_NONE_TITLE, RESTORE_SEARCHING, RESTORE_TIMEOUT_MS, findOwnDismissed, restoredText } from './savedNotes';
import type { NostrEvent } from '@nostrify/types';

export async function restoreOwnDismissed(
  state: DismissalState,
  user: string,
  query: (filters: NostrFilter[], opts: { signal: AbortSignal }) => Promise<NostrEvent[]>,
  notify: (n: NoticeInput) => NoticeHandle | void,
): Promise<number> {
  const handle = notify({ title: RESTORE_SEARCHING });
  const own = await findOwnDismissed(state.dismissedIds, user, (filter) => query([filter], { signal: AbortSignal.timeout(RESTORE_TIMEOUT_MS) }));
  if (handle) handle.dismiss();
  if (!own.length) {
    notify({ title: RESTORE_NONE_TITLE, description: RESTORE_NONE_DESCRIPTION });
    return 0;
  }
  state.undismissMany(own);
  notify({ title: restoredText(own.length) });
  return own.length;
}
