// Pieces the settings screens share: the screen heading with its back button,
// menu groups and entries, switch lines, the in-page confirmation and the
// key QR code.
import type { ReactNode } from 'react';
import { AlertDialog, Switch } from 'radix-ui';
import { QRCodeSVG } from 'qrcode.react';
import { ArrowLeft, Button, ChevronRight, cn } from '../../ui/input';

export function ScreenHeader({ title, subtitle, onBack, backLabel = 'Back' }: { title: string; subtitle?: string; onBack?: () => void; backLabel?: string }) {
  return (
    <div className="mb-3 grid gap-1">
      {onBack && (
        <Button variant="ghost" size="sm" className="w-fit -ml-2" onClick={onBack}>
          {backLabel === 'Back' && <ArrowLeft />}
          {backLabel}
        </Button>
      )}
      <h3 className="text-base font-semibold">{title}</h3>
      {subtitle && <p className="text-xs text-muted">{subtitle}</p>}
    </div>
  );
}

/** A titled group of entries; with `onOpen` its title also opens the group's own screen. */
export function Group({ title, children, onOpen }: { title: string; children: ReactNode; onOpen?: () => void }) {
  const heading = 'px-1 text-[11px] font-semibold uppercase tracking-wide text-muted';
  return (
    <section className="mb-3 grid gap-1" aria-label={title}>
      {onOpen ? (
        <h4 className={heading}>
          <button type="button" onClick={onOpen} className="inline-flex items-center gap-0.5 uppercase hover:text-foreground focus-visible:outline-2 focus-visible:outline-ring [&_svg]:size-3">
            {title}
            <ChevronRight />
          </button>
        </h4>
      ) : (
        <h4 className={heading}>{title}</h4>
      )}
      <div className="grid divide-y divide-border overflow-hidden rounded-lg border border-border bg-surface">{children}</div>
    </section>
  );
}

export function MenuEntry({
  icon,
  title,
  description,
  onClick,
  chevron = true,
  checked,
  disabled,
}: {
  icon?: ReactNode;
  title: string;
  description?: ReactNode;
  onClick: () => void;
  chevron?: boolean;
  checked?: boolean;
  disabled?: boolean;
}) {
  return (
    <button
      type="button"
      disabled={disabled}
      onClick={onClick}
      aria-pressed={checked}
      className="flex w-full items-center gap-3 px-3 py-2.5 text-left hover:bg-surface-2 focus-visible:outline-2 focus-visible:outline-ring disabled:opacity-50 [&_svg]:size-4"
    >
      {icon && <span className="shrink-0 text-muted">{icon}</span>}
      <span className="grid min-w-0 flex-1 gap-0.5">
        <span className="text-sm font-medium">
          {checked ? '✓ ' : ''}
          {title}
        </span>
        {description && <span className="text-xs text-muted">{description}</span>}
      </span>
      {chevron && <ChevronRight />}
    </button>
  );
}

export function SwitchRow({
  label,
  description,
  checked,
  onChange,
  disabled,
}: {
  label: string;
  description?: ReactNode;
  checked: boolean;
  onChange: (next: boolean) => void;
  disabled?: boolean;
}) {
  return (
    <label className="flex items-start justify-between gap-3 py-2">
      <span className="grid gap-0.5">
        <span className="text-sm font-medium">{label}</span>
        {description && <span className="text-xs text-muted">{description}</span>}
      </span>
      <Switch.Root
        checked={checked}
        disabled={disabled}
        onCheckedChange={onChange}
        aria-label={label}
        className="relative mt-0.5 h-5 w-9 shrink-0 rounded-full bg-surface-2 outline-none data-[state=checked]:bg-accent disabled:opacity-50 border border-border"
      >
        <Switch.Thumb className="block size-4 translate-x-0.5 rounded-full bg-background shadow transition-transform data-[state=checked]:translate-x-4" />
      </Switch.Root>
    </label>
  );
}

/** An in-page confirmation (never the browser's own dialogs, which stop the page's script). */
export function Confirm({
  open,
  title,
  description,
  action,
  destructive,
  onConfirm,
  onCancel,
}: {
  open: boolean;
  title: string;
  description?: ReactNode;
  action: string;
  destructive?: boolean;
  onConfirm: () => void;
  onCancel: () => void;
}) {
  return (
    <AlertDialog.Root open={open} onOpenChange={(o) => !o && onCancel()}>
      <AlertDialog.Portal>
        <AlertDialog.Overlay className="fixed inset-0 z-[60] bg-black/40" />
        <AlertDialog.Content className="fixed left-1/2 top-1/2 z-[61] grid w-[min(92vw,380px)] -translate-x-1/2 -translate-y-1/2 gap-3 rounded-lg border border-border bg-background p-4 shadow-xl">
          <AlertDialog.Title className="text-base font-semibold">{title}</AlertDialog.Title>
          <AlertDialog.Description asChild={typeof description !== 'string'} className="text-sm text-muted">
            {typeof description === 'string' ? description : <div>{description}</div>}
          </AlertDialog.Description>
          <div className="flex justify-end gap-2">
            <AlertDialog.Cancel asChild>
              <Button variant="outline">Cancel</Button>
            </AlertDialog.Cancel>
            <AlertDialog.Action asChild>
              <Button variant={destructive ? 'destructive' : 'default'} onClick={onConfirm}>
                {action}
              </Button>
            </AlertDialog.Action>
          </div>
        </AlertDialog.Content>
      </AlertDialog.Portal>
    </AlertDialog.Root>
  );
}

export function KeyQr({ value, size }: { value: string; size: number }) {
  return (
    <div className="w-fit rounded bg-white p-1">
      <QRCodeSVG value={value} size={size} marginSize={2} fgColor="#000000" bgColor="#ffffff" />
    </div>
  );
}

export function Note({ children, tone = 'muted' }: { children: ReactNode; tone?: 'muted' | 'warn' | 'orange' }) {
  return (
    <div
      className={cn(
        'rounded-md border px-3 py-2 text-xs leading-relaxed',
        tone === 'warn' && 'border-destructive/50 bg-destructive/5 text-destructive',
        tone === 'orange' && 'border-orange-400/60 bg-orange-50 text-orange-900 dark:bg-orange-950/30 dark:text-orange-200',
        tone === 'muted' && 'border-border bg-surface text-muted',
      )}
    >
      {children}
    </div>
  );
}
