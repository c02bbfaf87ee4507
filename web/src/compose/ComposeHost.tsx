// The compose glue of the page: the window event that opens the compose
// dialog (loaded on demand), the due-post publisher, and the poll card
// handed to the kind bodies.
import { lazy, Suspense, useEffect, useMemo, useState } from 'react';
import type { ReactNode } from 'react';
import type { NostrEvent } from 'nostr-tools';
import { toast } from '../ui/notices';
import { KindHandlersContext, useKindHandlers } from '../cards';
import { useLogins } from '../auth';
import { useNostr } from '../relay';
import { Button } from '../ui/input';
import { PenSquare } from 'lucide-react';
import { renderPoll } from './polls/PollCard';
import { SCHEDULED_INTERVAL_MS, SCHEDULED_KEPT_SUFFIX, publishDuePosts } from './store';

/** Raised to open the compose dialog; the detail names what to reply to, quote or repost. */
export const OPEN_COMPOSE_EVENT = 'sorvaline:open-compose';

export interface OpenComposeDetail {
  replyTo?: NostrEvent;
  quotedEvent?: NostrEvent;
  repostEvent?: NostrEvent;
  /** Called with the signed event once it is published. */
  onPublished?: (event: NostrEvent) => void;
}

export function openCompose(detail: OpenComposeDetail = {}): void {
  window.dispatchEvent(new CustomEvent(OPEN_COMPOSE_EVENT, { detail }));
}

const ComposeDialog = lazy(() => import('./ComposeDialog'));

/** Publishes due scheduled posts at start and every 30 s while a user is logged in. */
function useDuePostPublisher(): void {
  const { user, publish } = useNostr();
  const me = user?.pubkey ?? null;
  useEffect(() => {
    if (!me) return;
    let running = false;
    const run = async () => {
      if (running) return;
      running = true;
      try {
        const r = await publishDuePosts(me, publish);
        for (const _ of r.posted) toast({ title: 'Scheduled note posted', duration: 4_000 });
        for (const f of r.failed) {
          toast({ title: 'Scheduled note failed', description: `${f.error}${SCHEDULED_KEPT_SUFFIX}`, variant: 'destructive' });
        }
      } finally {
        running = false;
      }
    };
    void run();
    const timer = setInterval(() => void run(), SCHEDULED_INTERVAL_MS);
    return () => clearInterval(timer);
  }, [me, publish]);
}

export function ComposeProvider({ children }: { children: ReactNode }) {
  const outer = useKindHandlers();
  const [open, setOpen] = useState<OpenComposeDetail | null>(null);
  useDuePostPublisher();
  useEffect(() => {
    const onOpen = (e: Event) => setOpen({ ...((e as CustomEvent<OpenComposeDetail>).detail ?? {}) });
    window.addEventListener(OPEN_COMPOSE_EVENT, onOpen);
    return () => window.removeEventListener(OPEN_COMPOSE_EVENT, onOpen);
  }, []);
  const handlers = useMemo(() => ({ ...outer, renderPoll }), [outer]);
  return (
    <KindHandlersContext.Provider value={handlers}>
      {children}
      {open && (
        <Suspense fallback={null}>
          <ComposeDialog
            open
            onClose={() => setOpen(null)}
            replyTo={open.replyTo ?? null}
            quotedEvent={open.quotedEvent ?? null}
            repostEvent={open.repostEvent ?? null}
            onPublished={open.onPublished}
            onRepostWithComment={(ev) => setOpen({ quotedEvent: ev })}
          />
        </Suspense>
      )}
    </KindHandlersContext.Provider>
  );
}

/** The top bar's compose button. */
export function ComposeButton() {
  const { user } = useLogins();
  if (!user) return null;
  return (
    <Button size="sm" onClick={() => openCompose()}>
      <PenSquare aria-hidden />
      New post
    </Button>
  );
}
