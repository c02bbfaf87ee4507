// The context menu of an image: open, save, copy, copy address.
import type { ReactNode } from 'react';
import { ContextMenu } from 'radix-ui';
import { toast } from '../ui/notices';
import { suppressClicksFor } from './clickShield';
import { copyImage, copyImageAddress, saveImage, type Notify } from './images';
import { openExternal } from './openers';

export interface ImageMenuProps {
  url: string;
  children: ReactNode;
  /** Where the menu's notices go: the page's notices unless given. */
  notify?: Notify;
}

const itemClass =
  'flex cursor-default select-none items-center rounded px-2 py-1.5 text-sm outline-none data-[highlighted]:bg-surface-2';

export function ImageMenu({ url, children, notify = toast }: ImageMenuProps) {
  const shield = () => suppressClicksFor(500);
  const choose = (action: () => unknown) => () => {
    shield();
    void action();
  };
  return (
    <ContextMenu.Root onOpenChange={shield}>
      <ContextMenu.Trigger
        asChild
        onContextMenu={shield}
        onPointerDown={(event) => {
          if (event.button === 2) shield();
        }}
      >
        {children}
      </ContextMenu.Trigger>
      <ContextMenu.Portal>
        <ContextMenu.Content className="z-50 min-w-48 rounded-md border border-border bg-surface p-1 shadow-lg">
          <ContextMenu.Item className={itemClass} onSelect={choose(() => openExternal(url))}>
            Open image in new tab
          </ContextMenu.Item>
          <ContextMenu.Item className={itemClass} onSelect={choose(() => saveImage(url, notify))}>
            Save image
          </ContextMenu.Item>
          <ContextMenu.Separator className="my-1 h-px bg-border" />
          <ContextMenu.Item className={itemClass} onSelect={choose(() => copyImage(url, notify))}>
            Copy image
          </ContextMenu.Item>
          <ContextMenu.Item className={itemClass} onSelect={choose(() => copyImageAddress(url, notify))}>
            Copy image address
          </ContextMenu.Item>
        </ContextMenu.Content>
      </ContextMenu.Portal>
    </ContextMenu.Root>
  );
}
