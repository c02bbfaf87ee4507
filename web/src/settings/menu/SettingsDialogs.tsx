// The dialog frames of the settings: "Advanced" (its content loads on first
// use) and "Emoji Sets".
import { lazy, Suspense, type ReactNode } from 'react';
import { Dialog } from 'radix-ui';
import { X } from '../../ui/input';
import type { AdvancedSection, AdvancedSettingsProps } from '../AdvancedSettings';

const AdvancedSettings = lazy(() => import('../AdvancedSettings'));
const EmojiSetEditor = lazy(() => import('../emoji/EmojiSetEditor'));

function Frame({ open, onOpenChange, title, description, children }: { open: boolean; onOpenChange: (o: boolean) => void; title: string; description?: string; children: ReactNode }) {
  return (
    <Dialog.Root open={open} onOpenChange={onOpenChange}>
      <Dialog.Portal>
        <Dialog.Overlay className="fixed inset-0 z-50 bg-black/40" />
        <Dialog.Content className="fixed left-1/2 top-1/2 z-50 flex max-h-[85vh] w-[min(94vw,420px)] -translate-x-1/2 -translate-y-1/2 flex-col rounded-lg border border-border bg-background shadow-xl">
          <div className="flex items-start justify-between gap-2 border-b border-border px-4 py-3">
            <div>
              <Dialog.Title className="text-base font-semibold">{title}</Dialog.Title>
              {description ? <Dialog.Description className="text-xs text-muted">{description}</Dialog.Description> : <Dialog.Description className="sr-only">{title}</Dialog.Description>}
            </div>
            <Dialog.Close aria-label="Close" className="rounded-sm p-1 opacity-70 hover:opacity-100 [&_svg]:size-4">
              <X />
            </Dialog.Close>
          </div>
          <div className="min-h-0 flex-1 overflow-y-auto px-4 py-3">
            <Suspense fallback={<p className="text-sm text-muted">Loading…</p>}>{children}</Suspense>
          </div>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}

export function AdvancedDialog({
  open,
  onOpenChange,
  initialSection = 'main',
  ...props
}: Omit<AdvancedSettingsProps, 'onClose' | 'initialSection'> & { open: boolean; onOpenChange: (o: boolean) => void; initialSection?: AdvancedSection }) {
  return (
    <Frame open={open} onOpenChange={onOpenChange} title="Advanced">
      <AdvancedSettings {...props} initialSection={initialSection} onClose={() => onOpenChange(false)} />
    </Frame>
  );
}

export function EmojiSetsDialog({ open, onOpenChange }: { open: boolean; onOpenChange: (o: boolean) => void }) {
  return (
    <Frame open={open} onOpenChange={onOpenChange} title="Emoji Sets" description="Manage custom emoji sets for reactions">
      <EmojiSetEditor />
    </Frame>
  );
}
