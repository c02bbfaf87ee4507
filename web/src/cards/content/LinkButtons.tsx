// The tracker and copy buttons of a link, the link-options dialog, the
// link's context menu, and the click rule (a link with trackers asks first).
import { useState, type ReactNode } from 'react';
import { ContextMenu, Dialog } from 'radix-ui';
import { AlertTriangle, Check, Copy, ShieldAlert, ShieldCheck } from 'lucide-react';
import { toast } from '../../ui/notices';
import { openExternal } from '../../desktop';
import { cn } from '../../ui/input';
import { stripTrackers, trackerParams } from './links';

export async function copyText(text: string): Promise<boolean> {
  try {
    await navigator.clipboard.writeText(text);
    return true;
  } catch {
    toast({ title: 'Copy failed', description: 'Could not copy to clipboard.', variant: 'destructive' });
    return false;
  }
}

export interface LinkState {
  raw: string;
  clean: string;
  trackers: string[];
}

export function linkState(url: string): LinkState {
  const raw = url.trim();
  return { raw, clean: stripTrackers(raw), trackers: trackerParams(raw) };
}

export interface LinkOptionsDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  rawUrl: string;
  cleanUrl: string;
  trackers: readonly string[];
  linkTitle?: string;
}

function CopyButton({ text, label }: { text: string; label: string }) {
  const [done, setDone] = useState(false);
  return (
    <button
      type="button"
      className="inline-flex items-center gap-1 rounded border border-border px-2 py-1 text-sm"
      onClick={async () => {
        if (await copyText(text)) {
          setDone(true);
          setTimeout(() => setDone(false), 1_500);
        }
      }}
    >
      {done ? <Check className="h-3.5 w-3.5" /> : <Copy className="h-3.5 w-3.5" />} {label}
    </button>
  );
}

export function LinkOptionsDialog({ open, onOpenChange, rawUrl, cleanUrl, trackers, linkTitle }: LinkOptionsDialogProps) {
  const hasTrackers = cleanUrl !== rawUrl;
  const go = (url: string) => {
    openExternal(url);
    onOpenChange(false);
  };
  return (
    <Dialog.Root open={open} onOpenChange={onOpenChange}>
      <Dialog.Portal>
        <Dialog.Overlay className="fixed inset-0 z-50 bg-black/50" />
        <Dialog.Content
          className="fixed left-1/2 top-1/2 z-50 w-[min(92vw,32rem)] -translate-x-1/2 -translate-y-1/2 rounded-lg border border-border bg-surface p-4 shadow-xl"
          onClick={(e) => e.stopPropagation()}
        >
          <Dialog.Title className="flex items-center gap-2 text-base font-semibold">
            {hasTrackers && <AlertTriangle className="h-4 w-4 text-destructive" />}
            {hasTrackers ? 'This link contains trackers' : 'Link options'}
          </Dialog.Title>
          <Dialog.Description className="sr-only">Open or copy this link.</Dialog.Description>
          {linkTitle && <p className="mt-2 text-sm font-medium">{linkTitle}</p>}
          {trackers.length > 0 && (
            <p className="mt-2 text-sm text-muted">
              {trackers.length === 1 ? 'Tracking parameter' : 'Tracking parameters'} detected: {trackers.join(', ')}
            </p>
          )}
          <p className="mt-2 break-all rounded bg-surface-2 p-2 font-mono text-xs">{cleanUrl}</p>
          <div className="mt-3 flex flex-wrap gap-2">
            <button type="button" className="rounded bg-accent px-2 py-1 text-sm text-accent-foreground" onClick={() => go(cleanUrl)}>
              {hasTrackers ? 'Open without trackers' : 'Open link'}
            </button>
            {hasTrackers && (
              <button type="button" className="rounded border border-border px-2 py-1 text-sm" onClick={() => go(rawUrl)}>
                View full link (with trackers)
              </button>
            )}
            <CopyButton text={cleanUrl} label={hasTrackers ? 'Copy clean' : 'Copy link'} />
            {hasTrackers && <CopyButton text={rawUrl} label="Copy as-is" />}
            <Dialog.Close className="rounded border border-border px-2 py-1 text-sm">Cancel</Dialog.Close>
          </div>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}

/** The tracker button, the copy button and the dialog they share. */
export function LinkButtons({ url, small = false, title }: { url: string; small?: boolean; title?: string }) {
  const s = linkState(url);
  const [open, setOpen] = useState(false);
  const [copied, setCopied] = useState(false);
  const icon = small ? 'h-3 w-3' : 'h-4 w-4';
  const btn = cn('inline-flex shrink-0 items-center rounded text-muted hover:text-foreground', small ? 'p-0.5' : 'p-1');
  const has = s.trackers.length > 0;
  return (
    <span className="inline-flex items-center gap-0.5 align-middle" onClick={(e) => e.stopPropagation()}>
      <button
        type="button"
        className={cn(btn, has && 'text-destructive')}
        title={has ? `Contains tracking parameters: ${s.trackers.join(', ')}` : 'No known trackers — link options'}
        aria-label={has ? 'Link contains trackers' : 'Link options'}
        onClick={() => setOpen(true)}
      >
        {has ? <ShieldAlert className={icon} /> : <ShieldCheck className={icon} />}
      </button>
      <button
        type="button"
        className={btn}
        title={copied ? 'Copied' : has ? 'Copy link without trackers' : 'Copy link'}
        aria-label="Copy link"
        onClick={async () => {
          if (await copyText(s.clean)) {
            setCopied(true);
            setTimeout(() => setCopied(false), 1_500);
          }
        }}
      >
        {copied ? <Check className={icon} /> : <Copy className={icon} />}
      </button>
      <LinkOptionsDialog open={open} onOpenChange={setOpen} rawUrl={s.raw} cleanUrl={s.clean} trackers={s.trackers} linkTitle={title} />
    </span>
  );
}

const menuItem = 'flex cursor-default select-none items-center rounded px-2 py-1.5 text-sm outline-none data-[highlighted]:bg-border';

/** The context menu every rendered link carries. */
export function LinkMenu({ url, children }: { url: string; children: ReactNode }) {
  const s = linkState(url);
  return (
    <ContextMenu.Root>
      <ContextMenu.Trigger asChild>{children}</ContextMenu.Trigger>
      <ContextMenu.Portal>
        <ContextMenu.Content className="z-50 min-w-48 rounded-md border border-border bg-surface p-1 shadow-lg">
          <ContextMenu.Label className="px-2 py-1 text-xs text-muted">
            {s.trackers.length ? 'Tracking parameters detected' : 'No known trackers'}
          </ContextMenu.Label>
          <ContextMenu.Item className={menuItem} onSelect={() => openExternal(s.clean)}>
            Open clean link
          </ContextMenu.Item>
          <ContextMenu.Item className={menuItem} onSelect={() => openExternal(s.raw)}>
            View full link (as-is)
          </ContextMenu.Item>
          <ContextMenu.Item className={menuItem} onSelect={() => void copyText(s.clean)}>
            Copy clean link
          </ContextMenu.Item>
          <ContextMenu.Item className={menuItem} onSelect={() => void copyText(s.raw)}>
            Copy link as-is
          </ContextMenu.Item>
        </ContextMenu.Content>
      </ContextMenu.Portal>
    </ContextMenu.Root>
  );
}

/**
 * A click on a link: opened in a new window, except that a link with trackers
 * opens the link-options dialog instead.
 */
export function useLinkClick(url: string): [(e: React.MouseEvent) => void, ReactNode] {
  const s = linkState(url);
  const [open, setOpen] = useState(false);
  const onClick = (e: React.MouseEvent) => {
    e.stopPropagation();
    e.preventDefault();
    if (s.trackers.length) setOpen(true);
    else openExternal(s.raw);
  };
  const dialog = <LinkOptionsDialog open={open} onOpenChange={setOpen} rawUrl={s.raw} cleanUrl={s.clean} trackers={s.trackers} />;
  return [onClick, dialog];
}
