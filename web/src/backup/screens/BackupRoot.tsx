// Mounts the backup under the relay layer: the provider, the local download
// reminder and the sync notices.
import { useEffect, useState, type ReactNode } from 'react';
import { noticeStore } from '../../ui/notices';
import { useNostr } from '../../relay';
import { idbGetSync, idbReady, idbSetSync } from '../../storage';
import { BackupProvider } from '../BackupProvider';
import { LOCAL_DOWNLOAD_KEY, REMINDER_DELAY_MS, reminderDue } from '../localFile';
import { DownloadReminderDialog } from './BackupMenu';
import { SAVED_CLEANUP_TITLE, savedCleanupDescription } from '../../saved';

const notify = (title: string, description: string, variant: 'default' | 'destructive' = 'default') =>
  noticeStore.toast({ title, description, variant });

let reminderChecked = false;

export function BackupRoot({ children }: { children?: ReactNode }) {
  const { user } = useNostr();
  const [reminder, setReminder] = useState(false);

  useEffect(() => {
    const onNotice = (ev: Event) => {
      const detail = (ev as CustomEvent<{ kind?: string; count?: number }>).detail;
      if (detail?.kind === 'saved-cleanup') {
        notify(SAVED_CLEANUP_TITLE, savedCleanupDescription(detail.count ?? 0));
      }
    };
    window.addEventListener('sorvaline:sync-notice', onNotice);
    return () => window.removeEventListener('sorvaline:sync-notice', onNotice);
  }, []);

  const signedIn = user !== null;
  useEffect(() => {
    if (!signedIn || reminderChecked) return;
    reminderChecked = true;
    let timer: ReturnType<typeof setTimeout> | undefined;
    void idbReady.then(() => {
      const due = reminderDue(idbGetSync(LOCAL_DOWNLOAD_KEY), Date.now());
      if (due === 'record') idbSetSync(LOCAL_DOWNLOAD_KEY, String(Date.now()));
      else if (due === 'show') timer = setTimeout(() => setReminder(true), REMINDER_DELAY_MS);
    });
    return () => clearTimeout(timer);
  }, [signedIn]);

  return (
    <BackupProvider notify={notify}>
      {children}
      <DownloadReminderDialog open={reminder} onOpenChange={setReminder} />
    </BackupProvider>
  );
}
