// The shared interface pieces every view builds on: buttons, text inputs,
// alerts, placeholders, tooltips, the notice view and the icons in use.
// Thin wrappers over Radix primitives and lucide icons, styled with the
// page's colour tokens (see app/index.css), in light and dark.
import type { ComponentProps, ReactNode } from 'react';
import { Slot, Toast, Tooltip as TooltipPrimitive } from 'radix-ui';
import { X } from 'lucide-react';

export {
  AlertTriangle,
  ArrowLeft,
  Check,
  ChevronDown,
  ChevronRight,
  ExternalLink,
  Hash,
  Home,
  Loader2,
  RefreshCw,
  Settings,
  X,
} from 'lucide-react';

/** Joins class names, skipping the empty ones. */
export function cn(...classes: ReadonlyArray<string | false | null | undefined>): string {
  return classes.filter(Boolean).join(' ');
}

// ---------------------------------------------------------------- buttons

export type ButtonVariant = 'default' | 'secondary' | 'outline' | 'ghost' | 'destructive' | 'link';
export type ButtonSize = 'sm' | 'md' | 'icon';

const BUTTON_BASE =
  'inline-flex shrink-0 items-center justify-center gap-1.5 whitespace-nowrap rounded-md font-medium ' +
  'transition-colors select-none focus-visible:outline-2 focus-visible:outline-offset-2 ' +
  'focus-visible:outline-ring disabled:pointer-events-none disabled:opacity-50 [&_svg]:size-4 [&_svg]:shrink-0';

const BUTTON_VARIANTS: Record<ButtonVariant, string> = {
  default: 'bg-accent text-accent-foreground hover:bg-accent/90',
  secondary: 'bg-surface-2 text-foreground hover:bg-surface-2/70',
  outline: 'border border-border bg-surface text-foreground hover:bg-surface-2',
  ghost: 'text-foreground hover:bg-surface-2',
  destructive: 'bg-destructive text-destructive-foreground hover:bg-destructive/90',
  link: 'text-accent underline-offset-4 hover:underline',
};

const BUTTON_SIZES: Record<ButtonSize, string> = {
  sm: 'h-7 px-2.5 text-xs',
  md: 'h-8 px-3 text-sm',
  icon: 'size-8',
};

export function buttonClass(variant: ButtonVariant = 'default', size: ButtonSize = 'md', extra?: string): string {
  return cn(BUTTON_BASE, BUTTON_VARIANTS[variant], variant === 'link' ? 'h-auto px-0' : BUTTON_SIZES[size], extra);
}

export interface ButtonProps extends ComponentProps<'button'> {
  variant?: ButtonVariant;
  size?: ButtonSize;
  /** Renders the one child (a link, say) with the button's look. */
  asChild?: boolean;
}

export function Button({ variant, size, asChild = false, className, type, ...props }: ButtonProps) {
  const Comp = asChild ? Slot.Root : 'button';
  return (
    <Comp
      type={asChild ? undefined : (type ?? 'button')}
      className={buttonClass(variant, size, className)}
      {...props}
    />
  );
}

// ---------------------------------------------------------------- text input

export function TextInput({ className, type = 'text', ...props }: ComponentProps<'input'>) {
  return (
    <input
      type={type}
      className={cn(
        'h-8 w-full min-w-0 rounded-md border border-border bg-surface px-2.5 text-sm text-foreground',
        'placeholder:text-muted focus-visible:border-ring focus-visible:outline-2 focus-visible:outline-ring/40',
        'disabled:cursor-not-allowed disabled:opacity-50 aria-invalid:border-destructive',
        className,
      )}
      {...props}
    />
  );
}

// ---------------------------------------------------------------- alerts and placeholders

export interface AlertProps extends Omit<ComponentProps<'div'>, 'title'> {
  variant?: 'default' | 'destructive';
  title: ReactNode;
  icon?: ReactNode;
}

export function Alert({ variant = 'default', title, icon, className, children, ...props }: AlertProps) {
  return (
    <div
      role="alert"
      className={cn(
        'grid gap-1.5 rounded-lg border px-4 py-3 text-sm',
        variant === 'destructive'
          ? 'border-destructive/50 bg-destructive/5 text-destructive'
          : 'border-border bg-surface text-foreground',
        className,
      )}
      {...props}
    >
      <div className="flex items-center gap-2 font-semibold leading-snug [&_svg]:size-4">
        {icon}
        <h2>{title}</h2>
      </div>
      {children && <div className="grid gap-2 leading-relaxed text-foreground/85">{children}</div>}
    </div>
  );
}

/**
 * A grey block standing in for content that is still loading. `still` leaves
 * out the pulse: for the many small ones of a board (each pulsing block is
 * one more animated layer for every frame of a scroll).
 */
export function Skeleton({ className, still, ...props }: ComponentProps<'div'> & { still?: boolean }) {
  return (
    <div
      data-placeholder=""
      className={cn(!still && 'animate-pulse', 'rounded-md bg-surface-2', className)}
      {...props}
    />
  );
}

/** The empty full-height box that stands in while a part of the page loads. */
export function LoadingBox() {
  return <div className="min-h-screen" aria-busy="true" />;
}

// ---------------------------------------------------------------- tooltips

export const TooltipProvider = TooltipPrimitive.Provider;

export function Tooltip({ content, children }: { content: ReactNode; children: ReactNode }) {
  return (
    <TooltipPrimitive.Root>
      <TooltipPrimitive.Trigger asChild>{children}</TooltipPrimitive.Trigger>
      <TooltipPrimitive.Portal>
        <TooltipPrimitive.Content
          sideOffset={4}
          className="z-50 max-w-64 rounded-md bg-foreground px-2 py-1 text-xs text-background shadow-md"
        >
          {content}
        </TooltipPrimitive.Content>
      </TooltipPrimitive.Portal>
    </TooltipPrimitive.Root>
  );
}

// ---------------------------------------------------------------- notices

/** What the notice view needs of one notice (the store's record fits). */
export interface NoticeView {
  id: string;
  title: string;
  description?: string;
  action?: { label: string; onClick: () => void };
  variant?: 'default' | 'destructive';
  duration?: number;
  open: boolean;
}

/**
 * Shows the given notices in the bottom-right corner (bottom edge on a narrow
 * window). A notice without a duration stays until closed; closing one
 * (its close button, a swipe, Escape or its time running out) calls
 * `onClose` with its id.
 */
export function NoticeToasts({
  notices,
  onClose,
}: {
  notices: readonly NoticeView[];
  onClose: (id: string) => void;
}) {
  return (
    <Toast.Provider swipeDirection="right">
      {notices.map((n) => (
        <Toast.Root
          key={n.id}
          open={n.open}
          duration={n.duration ?? Number.POSITIVE_INFINITY}
          onOpenChange={(open) => {
            if (!open) onClose(n.id);
          }}
          data-variant={n.variant ?? 'default'}
          className={cn(
            'group pointer-events-auto relative flex w-full items-start gap-3 rounded-lg border p-3 pr-9 shadow-lg',
            'data-[state=closed]:hidden data-[swipe=move]:translate-x-(--radix-toast-swipe-move-x)',
            n.variant === 'destructive'
              ? 'border-destructive bg-destructive text-destructive-foreground'
              : 'border-border bg-surface text-foreground',
          )}
        >
          <div className="grid min-w-0 flex-1 gap-0.5">
            <Toast.Title className="text-sm font-semibold">{n.title}</Toast.Title>
            {n.description && (
              <Toast.Description className="break-words text-sm opacity-90">{n.description}</Toast.Description>
            )}
          </div>
          {n.action && (
            <Toast.Action altText={n.action.label} asChild>
              <Button variant="outline" size="sm" onClick={n.action.onClick} className="text-foreground">
                {n.action.label}
              </Button>
            </Toast.Action>
          )}
          <Toast.Close
            aria-label="Close"
            className="absolute right-2 top-2 rounded-sm p-0.5 opacity-70 hover:opacity-100 focus-visible:outline-2 [&_svg]:size-4"
          >
            <X />
          </Toast.Close>
        </Toast.Root>
      ))}
      <Toast.Viewport className="fixed bottom-0 right-0 z-[100] flex max-h-screen w-full flex-col gap-2 p-3 outline-none sm:max-w-sm" />
    </Toast.Provider>
  );
}
