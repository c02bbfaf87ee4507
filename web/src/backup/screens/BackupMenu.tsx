// The backup button with its menu, the Backup & Restore dialog, the
// checkpoint and file restore dialogs, the local file panel and the reminder.
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { Dialog, DropdownMenu } from 'radix-ui';
import { CloudUpload } from 'lucide-react';
import { noticeStore } from '../../ui/notices';
import { Button, X, cn } from '../../ui/input';
import { STORAGE_KEYS, idbGetSync, idbGetMany, idbPrimeCache, idbSet } from '../../storage';
import { LOCAL_DOWNLOAD_KEY, buildLocalFile, previewLocalFile, restoreLocalFile, SITE_NAME } from '../localFile';
import { backupStats, boardNames } from '../format';
import { useBackup, useBackupActive, getBackupEngine } from '../BackupProvider';
import type { Checkpoint } from '../checkpoints';
import type { DeviceLog } from '../engine';
import { SYNC_TIMEOUT_DETAIL, statLines, syncNotice } from './texts';

const notify = (title: string, description?: string, variant: 'default' | 'destructive' = 'default') =>
  noticeStore.toast({ title, ...(description ? { description } : {}), variant });

const read = (k: string) => idbGetSync(k);
const when = (secs: number) => new Date(secs * 1000).toLocaleString();

const INDICATOR_CLASS: Record<string, string> = {
  idle: '',
  unsaved: 'text-red-600',
  error: 'text-red-600',
  saving: 'text-orange-500 animate-pulse',
  saved: 'text-green-600',
};

function Frame({
  open,
  onOpenChange,
  title,
  description,
  srOnlyDescription,
  children,
}: {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  title: string;
  description?: ReactNode;
  srOnlyDescription?: boolean;
  children: ReactNode;
}) {
  return (
    <Dialog.Root open={open} onOpenChange={onOpenChange}>
      <Dialog.Portal>
        <Dialog.Overlay className="fixed inset-0 z-50 bg-black/40" />
        <Dialog.Content
          {...(description === undefined ? { 'aria-describedby': undefined } : {})}
          className="fixed left-1/2 top-1/2 z-50 flex max-h-[90vh] w-[min(94vw,32rem)] -translate-x-1/2 -translate-y-1/2 flex-col rounded-lg border border-border bg-background text-sm text-foreground shadow-xl"
        >
          <div className="flex items-start justify-between gap-2 border-b border-border px-4 py-3">
            <div className="grid gap-0.5">
              <Dialog.Title className="text-base font-semibold">{title}</Dialog.Title>
              {description !== undefined && (
                <Dialog.Description className={srOnlyDescription ? 'sr-only' : 'text-muted'}>{description}</Dialog.Description>
              )}
            </div>
            <Dialog.Close aria-label="Close" title="Close" className="rounded-sm p-1 opacity-70 hover:opacity-100 [&_svg]:size-4">
              <X />
            </Dialog.Close>
          </div>
          <div className="grid min-h-0 flex-1 gap-3 overflow-y-auto px-4 py-3">{children}</div>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}

/** Saves on request and reports it; the texts differ between the menu and the dialog. */
async function saveNow(inDialog: boolean): Promise<void> {
  const e = getBackupEngine();
  try {
    const ok = await e.saveBackup();
    if (ok) {
      e.setIndicator('saved');
      if (inDialog) notify('State saved', 'Current state saved as a checkpoint.');
      else notify('Saved', 'Backup saved to Blossom.');
    } else {
      e.setIndicator('error');
      notify(
        'Not saved',
        e.getState().lastError ??
          'The save could not start — another backup operation is still running. Try again in a moment.',
        'destructive',
      );
    }
  } catch (err) {
    e.setIndicator('error');
    if (inDialog) notify('Save failed', 'Could not save current state.', 'destructive');
    else notify('Save failed', err instanceof Error && err.message ? err.message : 'Could not save to Blossom.', 'destructive');
  }
}

let syncStartedAt = 0;

async function syncNow(): Promise<void> {
  const e = getBackupEngine();
  if (Date.now() - syncStartedAt < 90_000) return;
  syncStartedAt = Date.now();
  notify('Checking all relays for a newer backup…');
  try {
    const r = await Promise.race([
      e.syncFromRemote(),
      new Promise<null>((resolve) => setTimeout(() => resolve(null), 90_000)),
    ]);
    const result = r ?? { status: 'error' as const, remoteTs: null, localTs: 0, detail: SYNC_TIMEOUT_DETAIL };
    const text = syncNotice(result, Math.floor(Date.now() / 1000), e.unresponsiveNote());
    if (text.indicatorSaved) e.setIndicator('saved');
    notify(text.title, text.description, result.status === 'error' ? 'destructive' : 'default');
  } finally {
    syncStartedAt = 0;
  }
}

export function downloadLocalFile(): boolean {
  try {
    const { name, text } = buildLocalFile(read, Date.now());
    const url = URL.createObjectURL(new Blob([text], { type: 'application/json' }));
    const a = document.createElement('a');
    a.href = url;
    a.download = name;
    a.click();
    setTimeout(() => URL.revokeObjectURL(url), 1_000);
    void idbSet(LOCAL_DOWNLOAD_KEY, String(Date.now()));
    return true;
  } catch {
    return false;
  }
}

async function restoreFileText(text: string): Promise<void> {
  const r = await restoreLocalFile(text, {
    read,
    write: async (key, value) => {
      try {
        idbPrimeCache(key, value);
        await idbSet(key, value);
        return true;
      } catch {
        return false;
      }
    },
    applyProxyTemplate: (key, value) => getBackupEngine().applyProxyTemplate(key, value),
    nowMs: Date.now(),
  });
  if (r.ok) notify(r.notice);
  else notify(r.notice, r.error, 'destructive');
}

function StatLines({ stats, names }: { stats: Parameters<typeof statLines>[0]; names?: readonly string[] }) {
  const [a, b] = statLines(stats, names);
  return (
    <div className="text-muted">
      <div>{a}</div>
      <div>{b}</div>
    </div>
  );
}

export function RestoreCheckpointDialog({ checkpoint, onClose }: { checkpoint: Checkpoint | null; onClose: () => void }) {
  const label = checkpoint ? (checkpoint.name ?? when(checkpoint.timestamp)) : '';
  const [busy, setBusy] = useState(false);
  return (
    <Frame open={checkpoint !== null} onOpenChange={(o) => !o && onClose()} title={`Restore from ${label}?`}>
      {checkpoint && <StatLines stats={checkpoint.stats} names={checkpoint.sorvalineNames} />}
      <p>This will download and decrypt the backup from Blossom, replacing your current settings.</p>
      <div className="flex justify-end gap-2">
        <Button variant="outline" onClick={onClose}>
          Cancel
        </Button>
        <Button
          disabled={busy}
          onClick={async () => {
            if (!checkpoint) return;
            setBusy(true);
            const r = await getBackupEngine().loadCheckpoint(checkpoint, 'replace', 'user');
            setBusy(false);
            onClose();
            if (r.ok) notify('Checkpoint restored', `Restored ${r.restoredCount ?? 0} keys from ${label}.`);
            else notify('Restore failed', r.error ?? 'Unknown error.', 'destructive');
          }}
        >
          Restore
        </Button>
      </div>
    </Frame>
  );
}

/** One checkpoint of the history: restore, name it (a named one is never dropped) or remove it. */
function CheckpointRow({
  checkpoint: c,
  latest,
  onRestore,
  onRename,
  onDelete,
}: {
  checkpoint: Checkpoint;
  latest: boolean;
  onRestore: () => void;
  onRename: (name: string) => void;
  onDelete: () => void;
}) {
  const [naming, setNaming] = useState<string | null>(null);
  const save = () => {
    if (naming !== null) onRename(naming);
    setNaming(null);
  };
  return (
    <div className="grid gap-1 rounded border border-border p-2">
      <div className="flex items-start justify-between gap-2">
        <div>
          <div>
            {c.name ? `${c.name} · ` : ''}
            {when(c.timestamp)}
            {latest ? ' latest' : ''}
          </div>
          <StatLines stats={c.stats} names={c.sorvalineNames} />
        </div>
        <div className="flex shrink-0 gap-1">
          <Button size="sm" variant="outline" onClick={onRestore}>
            Restore
          </Button>
          <Button size="sm" variant="ghost" onClick={() => setNaming(c.name ?? '')}>
            Rename
          </Button>
          <Button size="sm" variant="ghost" onClick={onDelete}>
            Delete
          </Button>
        </div>
      </div>
      {naming !== null && (
        <div className="flex gap-2">
          <input
            aria-label="Checkpoint name"
            autoFocus
            className="min-w-0 flex-1 rounded border border-border bg-background px-2 py-1"
            value={naming}
            maxLength={80}
            onChange={(e) => setNaming(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === 'Enter') save();
              if (e.key === 'Escape') {
                e.stopPropagation();
                setNaming(null);
              }
            }}
          />
          <Button size="sm" onClick={save}>
            Save name
          </Button>
        </div>
      )}
    </div>
  );
}

export function BackupRestoreDialog({ open, onOpenChange }: { open: boolean; onOpenChange: (o: boolean) => void }) {
  const { engine, state } = useBackup();
  const [restoring, setRestoring] = useState<Checkpoint | null>(null);
  const [publishing, setPublishing] = useState(false);
  const [fetching, setFetching] = useState(false);
  const [logs, setLogs] = useState<DeviceLog[] | null>(null);
  const saving = state.status === 'encrypting' || state.status === 'saving';
  const stats = backupStats(read);
  return (
    <>
      <Frame
        open={open}
        onOpenChange={onOpenChange}
        title="Backup & Restore"
        description="View autosave history and restore previous states"
        srOnlyDescription
      >
        <p>
          Changes are automatically saved to Blossom. You can restore any of the last 5 autosave states below.
          {state.status === 'checking' ? ' Checking for updates...' : ''}
        </p>
        <section className="grid gap-1">
          <h3 className="font-semibold">Current State</h3>
          <StatLines stats={stats} names={boardNames(read)} />
          <Button size="sm" disabled={saving} onClick={() => void saveNow(true)}>
            {saving ? 'Saving...' : 'Save'}
          </Button>
        </section>
        <section className="grid gap-2">
          <h3 className="font-semibold">Autosave History</h3>
          {state.checkpoints.map((c, i) => (
            <CheckpointRow
              key={c.eventId}
              checkpoint={c}
              latest={i === 0}
              onRestore={() => setRestoring(c)}
              onRename={(name) => engine.renameCheckpoint(i, name)}
              onDelete={() => void engine.deleteCheckpoint(c.eventId)}
            />
          ))}
          <Button size="sm" variant="ghost" disabled={state.scanning} onClick={() => void engine.scanOlderStates()}>
            {state.scanning ? 'Scanning relays...' : 'Search for more'}
          </Button>
        </section>
        <section className="grid gap-2">
          <h3 className="font-semibold">Debug logs (this account's devices)</h3>
          <div className="flex gap-2">
            <Button
              size="sm"
              variant="outline"
              disabled={publishing}
              onClick={async () => {
                setPublishing(true);
                const r = await engine.publishDebugLog();
                setPublishing(false);
                if (r.error) notify('Publish failed', r.error, 'destructive');
                else notify(`Log published to ${r.published} relay(s)`);
              }}
            >
              {publishing ? 'Publishing...' : 'Publish my log'}
            </Button>
            <Button
              size="sm"
              variant="outline"
              disabled={fetching}
              onClick={async () => {
                setFetching(true);
                const found = await engine.fetchDeviceDebugLogs().catch(() => []);
                setFetching(false);
                setLogs(found);
                if (found.length === 0) notify('No published device logs found');
              }}
            >
              {fetching ? 'Fetching...' : 'Fetch device logs'}
            </Button>
          </div>
          {logs?.map((l) => (
            <details key={`${l.deviceId}:${l.savedAt}`} open={logs.length === 1}>
              <summary>
                {l.platform || 'unknown'} · {l.deviceId.slice(0, 8)} · {when(l.savedAt)} · {l.lines.length} lines
              </summary>
              <pre className="max-h-60 overflow-auto whitespace-pre-wrap text-xs">{l.lines.join('\n')}</pre>
            </details>
          ))}
        </section>
      </Frame>
      <RestoreCheckpointDialog checkpoint={restoring} onClose={() => setRestoring(null)} />
    </>
  );
}

export function RestoreWarningDialog({
  lines,
  onCancel,
  onConfirm,
}: {
  lines: string[] | null;
  onCancel: () => void;
  onConfirm: () => void;
}) {
  return (
    <Frame open={lines !== null} onOpenChange={(o) => !o && onCancel()} title="Restore Warning">
      <p>The backup you're restoring has fewer items than your current data:</p>
      <ul className="list-disc pl-5">
        {(lines ?? []).map((l) => (
          <li key={l}>{l}</li>
        ))}
      </ul>
      <p>Your current data will be replaced. Download a local backup first if you may want it back.</p>
      <div className="flex justify-end gap-2">
        <Button variant="outline" onClick={onCancel}>
          Cancel
        </Button>
        <Button variant="destructive" onClick={onConfirm}>
          Restore Anyway
        </Button>
      </div>
    </Frame>
  );
}

export function LocalFilePanel({ open, onOpenChange }: { open: boolean; onOpenChange: (o: boolean) => void }) {
  const input = useRef<HTMLInputElement>(null);
  const [pending, setPending] = useState<{ text: string; warnings: string[] } | null>(null);
  return (
    <>
      <Frame open={open} onOpenChange={onOpenChange} title="Local File Backup">
        <p>
          The JSON file holds all your settings on {SITE_NAME} and is identical to the remote backup.
        </p>
        <div className="flex gap-2">
          <Button
            onClick={() => {
              if (downloadLocalFile()) notify('Settings backup downloaded');
              else notify('Backup download failed', undefined, 'destructive');
            }}
          >
            Download File
          </Button>
          <Button variant="outline" onClick={() => input.current?.click()}>
            Upload File
          </Button>
          <input
            ref={input}
            type="file"
            accept=".json"
            className="hidden"
            data-testid="backup-file-input"
            onChange={async (ev) => {
              const file = ev.target.files?.[0];
              ev.target.value = '';
              if (!file) return;
              const text = await file.text();
              await idbGetMany([STORAGE_KEYS.CUSTOM_FEEDS]).catch(() => undefined);
              const preview = previewLocalFile(text, read);
              if (!preview.ok) {
                notify(preview.notice, undefined, 'destructive');
                return;
              }
              if (preview.warnings.length > 0) setPending({ text, warnings: preview.warnings });
              else await restoreFileText(text);
            }}
          />
        </div>
      </Frame>
      <RestoreWarningDialog
        lines={pending?.warnings ?? null}
        onCancel={() => setPending(null)}
        onConfirm={() => {
          const text = pending?.text;
          setPending(null);
          if (text) void restoreFileText(text);
        }}
      />
    </>
  );
}

export function RestoreFromNostrDialog({ open, onOpenChange }: { open: boolean; onOpenChange: (o: boolean) => void }) {
  const { engine, state } = useBackup();
  const r = state.remoteBackup;
  return (
    <Frame open={open} onOpenChange={onOpenChange} title="Restore from Nostr?">
      <p>Any changes made in this browser since your last backup will be lost.</p>
      <div className="text-muted">
        <div>{r?.stats?.sorvalines ?? 0} sorvalines</div>
        <div>{r?.stats?.savedForLater ?? 0} saved for later</div>
        <div>{r?.stats?.dismissed ?? 0} dismissed</div>
      </div>
      <div className="flex justify-end gap-2">
        <Button
          variant="outline"
          onClick={() => {
            engine.dismissRemoteBackup();
            onOpenChange(false);
          }}
        >
          Cancel
        </Button>
        <Button
          onClick={() => {
            onOpenChange(false);
            void engine.loadRemoteBackup({ silent: false, askOnRemovals: false });
          }}
        >
          Restore
        </Button>
      </div>
    </Frame>
  );
}

export function DownloadReminderDialog({ open, onOpenChange }: { open: boolean; onOpenChange: (o: boolean) => void }) {
  return (
    <Frame
      open={open}
      onOpenChange={onOpenChange}
      title="Download your settings backup"
      description="Download a local backup of your sorvalines settings"
      srOnlyDescription
    >
      <p>It's been a while since you last saved a local backup of your settings.</p>
      <h3 className="font-semibold">Why download?</h3>
      <p>
        The file restores all your settings on {SITE_NAME} (custom feeds, filters, dismissed notes, RSS feeds and display
        preferences), everything except your follower list. It does not help on other Nostr apps.
      </p>
      <div className="flex justify-end gap-2">
        <Button
          variant="outline"
          onClick={() => {
            void idbSet(LOCAL_DOWNLOAD_KEY, String(Date.now()));
            onOpenChange(false);
          }}
        >
          Remind me later
        </Button>
        <Button
          onClick={() => {
            if (downloadLocalFile()) notify('Settings backup downloaded');
            else notify('Backup download failed', undefined, 'destructive');
            onOpenChange(false);
          }}
        >
          Download
        </Button>
      </div>
    </Frame>
  );
}

/** Opens the "Backup & Restore" dialog from elsewhere in the page (while a user is signed in). */
export const OPEN_BACKUP_EVENT = 'sorvaline:open-backup';

/** The "Backup & Restore" button with its indicator and menu (while a user is signed in). */
export function BackupMenu() {
  return useBackupActive() ? <BackupMenuButton /> : null;
}

function BackupMenuButton() {
  const { state } = useBackup();
  const [dialog, setDialog] = useState<'backup' | 'file' | 'nostr' | null>(null);
  const [syncing, setSyncing] = useState(false);
  useEffect(() => {
    const open = () => setDialog('backup');
    window.addEventListener(OPEN_BACKUP_EVENT, open);
    return () => window.removeEventListener(OPEN_BACKUP_EVENT, open);
  }, []);
  const saving = state.status === 'encrypting' || state.status === 'saving';
  const indicator = saving ? 'saving' : state.indicator;
  const item = 'cursor-pointer rounded px-2 py-1 hover:bg-surface-2 data-[disabled]:cursor-default data-[disabled]:opacity-50';
  return (
    <>
      <DropdownMenu.Root>
        <DropdownMenu.Trigger asChild>
          <Button variant="ghost" size="icon" title="Backup & Restore" aria-label="Backup & Restore" data-indicator={indicator}>
            <CloudUpload className={cn('size-5', INDICATOR_CLASS[indicator])} />
          </Button>
        </DropdownMenu.Trigger>
        <DropdownMenu.Portal>
          <DropdownMenu.Content align="end" className="z-50 min-w-48 rounded-md border border-border bg-surface p-1 text-sm shadow">
            <DropdownMenu.Item className={item} disabled={saving} onSelect={() => void saveNow(false)}>
              Save Now
            </DropdownMenu.Item>
            <DropdownMenu.Item
              className={item}
              disabled={state.status === 'restoring'}
              onSelect={() => {
                setSyncing(true);
                void syncNow().finally(() => setSyncing(false));
              }}
            >
              {syncing ? 'Looking for newer…' : 'Sync from another device'}
            </DropdownMenu.Item>
            <DropdownMenu.Item
              className={item}
              disabled={state.status === 'checking' || state.status === 'restoring'}
              onSelect={() => setDialog(state.status === 'found' && state.remoteBackup ? 'nostr' : 'backup')}
            >
              Backup & Restore
            </DropdownMenu.Item>
            <DropdownMenu.Item className={item} onSelect={() => setDialog('file')}>
              Local File Backup
            </DropdownMenu.Item>
          </DropdownMenu.Content>
        </DropdownMenu.Portal>
      </DropdownMenu.Root>
      <BackupRestoreDialog open={dialog === 'backup'} onOpenChange={(o) => setDialog(o ? 'backup' : null)} />
      <LocalFilePanel open={dialog === 'file'} onOpenChange={(o) => setDialog(o ? 'file' : null)} />
      <RestoreFromNostrDialog open={dialog === 'nostr'} onOpenChange={(o) => setDialog(o ? 'nostr' : null)} />
    </>
  );
}
