// Asks for the name of a new emoji set, in the page (never the browser's prompt).
import { useEffect, useState } from 'react';
import { Dialog } from 'radix-ui';
import { Button, TextInput } from '../../ui/input';
import { DEFAULT_SET_NAME } from '../../social/emoji/sets';

/** The name a new set gets from the field: trimmed, or "My Emojis" when empty. */
export function newSetName(text: string): string {
  return text.trim() || DEFAULT_SET_NAME;
}

export function NameSetDialog({ open, onCreate, onCancel }: { open: boolean; onCreate: (name: string) => void; onCancel: () => void }) {
  const [name, setName] = useState(DEFAULT_SET_NAME);
  useEffect(() => {
    if (open) setName(DEFAULT_SET_NAME);
  }, [open]);
  return (
    <Dialog.Root open={open} onOpenChange={(o) => !o && onCancel()}>
      <Dialog.Portal>
        <Dialog.Overlay className="fixed inset-0 z-[80] bg-black/40" />
        <Dialog.Content className="fixed left-1/2 top-1/2 z-[81] grid w-[min(92vw,340px)] -translate-x-1/2 -translate-y-1/2 gap-3 rounded-lg border border-border bg-background p-4 shadow-xl">
          <Dialog.Title className="text-base font-semibold">Name your new emoji set</Dialog.Title>
          <Dialog.Description className="sr-only">The name of the new emoji set</Dialog.Description>
          <form
            className="grid gap-3"
            onSubmit={(e) => {
              e.preventDefault();
              onCreate(newSetName(name));
            }}
          >
            <TextInput autoFocus value={name} onChange={(e) => setName(e.target.value)} aria-label="Set name" />
            <div className="flex justify-end gap-2">
              <Button variant="outline" onClick={onCancel}>
                Cancel
              </Button>
              <Button type="submit">Create</Button>
            </div>
          </form>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
