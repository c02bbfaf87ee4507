// Discover's dialogs: welcome, the first corner follow, and completion.
import { Dialog } from 'radix-ui';
import type { ReactNode } from 'react';
import { Button } from '../ui/input';
import { ONBOARDING_TARGET } from './constants';
import { completionText } from './onboarding';

function Frame({ open, onOpenChange, title, description, children, label }: {
  open: boolean;
  onOpenChange(open: boolean): void;
  title: string;
  description?: string;
  label: string;
  children: ReactNode;
}) {
  return (
    <Dialog.Root open={open} onOpenChange={onOpenChange}>
      <Dialog.Portal>
        <Dialog.Overlay className="fixed inset-0 z-40 bg-black/40" />
        <Dialog.Content
          data-dialog={label}
          className="fixed left-1/2 top-1/2 z-50 grid max-h-[90vh] w-full max-w-md -translate-x-1/2 -translate-y-1/2 gap-3 overflow-y-auto rounded-lg bg-surface p-5 text-sm shadow-lg"
        >
          <Dialog.Title className="text-lg font-semibold">{title}</Dialog.Title>
          {description ? <Dialog.Description className="text-muted">{description}</Dialog.Description> : <Dialog.Description className="sr-only">{title}</Dialog.Description>}
          {children}
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}

export function WelcomeDialog({ open, onSkip, onShow }: { open: boolean; onSkip(): void; onShow(): void }) {
  return (
    <Frame open={open} onOpenChange={(o) => !o && onShow()} title="Welcome to your Discover board" description="An introduction to how Discover works." label="welcome">
      <p>
        These are notes from real people outside your network. When someone looks interesting, press the corner of their card
        or their avatar and choose <strong>Follow</strong>. After a few follows, use the <strong>recalculate discover suggestions</strong> link to
        get suggestions drawn from the people you chose.
      </p>
      <p>
        Not for you? The <strong>red button in the top right</strong> of a card puts away people you decided not to follow.
      </p>
      <p>
        Once you’ve found <strong>{ONBOARDING_TARGET} interesting people</strong>, the rest of the app opens: your follows' board, saved notes,
        notifications and your own sorvalines.
      </p>
      <figure className="grid gap-2 rounded-lg border border-border p-3" data-example-card="">
        <div className="flex items-center gap-2">
          <span className="grid size-9 place-items-center rounded-full bg-accent text-sm font-semibold text-accent-foreground">M</span>
          <div className="grid">
            <span className="font-medium">Mira Lindqvist</span>
            <span className="text-xs text-muted">Botanist · tends a rooftop garden</span>
          </div>
        </div>
        <p>First radishes of the year came up overnight. Sowing beans next week — any favourite climbing varieties?</p>
        <figcaption className="text-xs text-muted">This is what a Discover card looks like — the people you’ll see are real, and already posting.</figcaption>
      </figure>
      <div className="flex justify-end gap-2">
        <Button variant="outline" onClick={onSkip}>
          Skip onboarding for now
        </Button>
        <Button onClick={onShow}>Show me the board</Button>
      </div>
    </Frame>
  );
}

export function FollowConfirmDialog({ open, onCancel, onFollow }: { open: boolean; onCancel(): void; onFollow(): void }) {
  return (
    <Frame
      open={open}
      onOpenChange={(o) => !o && onCancel()}
      title="Do you want to follow this user?"
      description="Their notes will be added to your feed. To update your Discover suggestions from your new follows, press recalculate discover suggestions."
      label="follow-confirm"
    >
      <div className="flex justify-end gap-2">
        <Button variant="outline" onClick={onCancel}>
          Not now
        </Button>
        <Button onClick={onFollow}>Follow</Button>
      </div>
    </Frame>
  );
}

export function CompletionDialog({ open, count, onClose, onCustomize }: { open: boolean; count: number; onClose(): void; onCustomize(): void }) {
  return (
    <Frame open={open} onOpenChange={(o) => !o && onClose()} title="Good job — you completed onboarding! 🎉" description={completionText(count)} label="completion">
      <div className="flex justify-end gap-2">
        <Button onClick={onCustomize}>Customize Profile</Button>
      </div>
    </Frame>
  );
}
