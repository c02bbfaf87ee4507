// The Discover tab: onboarding panel, "Find more", the suggestion grid and
// the onboarding dialogs.
import type { NostrEvent } from '@nostrify/types';
import { useEffect, useMemo, useRef, useState } from 'react';
import type { MouseEvent } from 'react';
import { NoteCard } from '../cards';
import { toast } from '../ui/notices';
import { ProfileEditorDialog, useProfileModal } from '../profile';
import { useNostr } from '../relay';
import { SESSION_STORAGE_KEYS } from '../storage';
import { Button } from '../ui/input';
import { CompletionDialog, FollowConfirmDialog, WelcomeDialog } from './dialogs';
import {
  addToShownList,
  findMoreLabel,
  findMoreNotice,
  findMoreStep,
  loadingLine,
  loadMoreLabel,
  onboardingList,
  recalculatingLine,
} from './onboarding';
import { PeopleSearch } from './PeopleSearch';
import { useDiscovery, useOnboardingSuggestions } from './useDiscovery';
import type { OnboardingState } from './useOnboarding';

const askedFirstFollow = new Set<string>();

function useRotatingLine(active: boolean): string {
  const [start, setStart] = useState(() => Date.now());
  const [, tick] = useState(0);
  useEffect(() => {
    if (!active) return;
    setStart(Date.now());
    const t = setInterval(() => tick((n) => n + 1), 1_000);
    return () => clearInterval(t);
  }, [active]);
  return loadingLine(Date.now() - start);
}

function session(key: string): string | null {
  try {
    return sessionStorage.getItem(key);
  } catch {
    return null;
  }
}

export function DiscoverView({
  onboarding,
  onOpenTab,
  columns,
  onOnboardingFinished,
}: {
  onboarding: OnboardingState;
  onOpenTab(tab: string): void;
  columns: number;
  /** After the completion dialog and its profile step: the page's last onboarding dialog. */
  onOnboardingFinished?(): void;
}) {
  const { user } = useNostr();
  const pubkey = user?.pubkey ?? null;
  const contacts = onboarding.contacts;
  const follows = useMemo(() => new Set(contacts ?? []), [contacts]);
  const active = onboarding.active;
  const seedMode = active || (contacts !== undefined && contacts.length === 0);
  const discovery = useDiscovery(contacts, !!pubkey && onboarding.backupSettled, seedMode);
  const suggestions = useOnboardingSuggestions(contacts, active, pubkey);
  const { openProfile } = useProfileModal();
  const [finding, setFinding] = useState(false);
  const [hidden, setHidden] = useState<ReadonlySet<string>>(new Set());
  const [confirmFor, setConfirmFor] = useState<string | null>(null);
  const [welcome, setWelcome] = useState(() => !!session(SESSION_STORAGE_KEYS.NEW_USER) && !session(SESSION_STORAGE_KEYS.ONBOARDING_INTRO));
  const [editing, setEditing] = useState(false);

  // Outside onboarding the shown list grows run by run; it starts over with
  // another user and when the fetched notes were cleared.
  const [shown, setShown] = useState<NostrEvent[]>([]);
  const shownFor = useRef({ pubkey, resets: discovery.resets });
  useEffect(() => {
    if (shownFor.current.pubkey !== pubkey || shownFor.current.resets !== discovery.resets) {
      shownFor.current = { pubkey, resets: discovery.resets };
      setShown([]);
    }
    setShown((prev) => addToShownList(prev, discovery.discoveredNotes, follows));
  }, [discovery.discoveredNotes, discovery.resets, follows, pubkey]);

  const notes = useMemo(() => {
    const list = active ? onboardingList(discovery.discoveredNotes, suggestions.notes, follows, pubkey) : shown.filter((e) => !follows.has(e.pubkey));
    return list.filter((e) => !hidden.has(e.id));
  }, [active, discovery.discoveredNotes, suggestions.notes, follows, pubkey, shown, hidden]);

  const loading = (discovery.isLoading || suggestions.isLoading) && notes.length === 0;
  const line = useRotatingLine(loading);

  const closeWelcome = () => {
    try {
      sessionStorage.setItem(SESSION_STORAGE_KEYS.ONBOARDING_INTRO, 'shown');
    } catch {
      // the dialog shows again next time
    }
    setWelcome(false);
  };

  const findMore = async () => {
    const step = findMoreStep(discovery.totalDiscoverCount, discovery.discoveredNotes.length);
    if (step.kind === 'show-more') {
      discovery.loadMore();
      toast(step.notice);
      return;
    }
    setFinding(true);
    try {
      const fresh = await discovery.findMore();
      toast(findMoreNotice(fresh, active, contacts?.length ?? 0));
    } finally {
      setFinding(false);
    }
  };

  const follow = (pk: string) => window.dispatchEvent(new CustomEvent('profile:follow', { detail: { pubkey: pk, cornerFollow: true } }));
  // The first corner follow of onboarding asks first; later ones follow at once.
  const cornerCapture = (pk: string) => (e: MouseEvent) => {
    if (!active || !pubkey || askedFirstFollow.has(pubkey)) return;
    const el = e.target as Element | null;
    if (!el?.closest?.('button[title="Follow this user"]')) return;
    e.stopPropagation();
    e.preventDefault();
    setConfirmFor(pk);
  };

  const count = contacts?.length ?? 0;
  return (
    <section className="grid gap-3" data-discover="" data-onboarding={active ? 'true' : 'false'}>
      <header className="flex flex-wrap items-center gap-2">
        <Button size="sm" variant={active ? 'default' : 'outline'} className={active ? 'bg-orange-500 text-white hover:bg-orange-600' : undefined} disabled={finding || discovery.isLoading} onClick={() => void findMore()}>
          {findMoreLabel(active, finding)}
        </Button>
        {discovery.progress && (
          <p className="text-sm text-muted" role="status" data-discover-progress="">
            {discovery.progress}
          </p>
        )}
      </header>
      {active && (
        <div className="grid gap-3 rounded-lg border border-border bg-surface p-4" data-onboarding-panel="">
          <p>Follow anyone you find interesting. Take your time and curate your experience. Use the orange button below to see more.</p>
          <div className="flex items-center gap-3">
            <div className="h-2 flex-1 overflow-hidden rounded-full bg-surface-2" role="progressbar" aria-valuemin={0} aria-valuemax={onboarding.target} aria-valuenow={count}>
              <div className="h-full bg-accent" style={{ width: `${Math.min(100, (count / onboarding.target) * 100)}%` }} />
            </div>
            <span className="text-sm tabular-nums" data-onboarding-count="">
              {count}/{onboarding.target}
            </span>
          </div>
          <p className="text-sm">
            Already know your way around?{' '}
            <Button size="sm" variant="link" onClick={() => (onboarding.skip(), closeWelcome(), onOpenTab('me'))}>
              Skip onboarding
            </Button>
          </p>
          <p className="text-sm">
            {discovery.isLoading ? (
              recalculatingLine(count)
            ) : (
              <>
                Tracking your new follows...{' '}
                <Button size="sm" variant="link" onClick={() => void discovery.refresh()}>
                  recalculate discover suggestions based on your new follows
                </Button>
              </>
            )}
          </p>
          <PeopleSearch onOpen={openProfile} />
        </div>
      )}
      {loading ? (
        <p className="rounded-lg border border-dashed border-border p-8 text-center text-muted" role="status" data-discover-loading="">
          {line}
        </p>
      ) : notes.length === 0 ? (
        <p className="rounded-lg border border-dashed border-border p-8 text-center text-muted" data-empty="">
          Nothing to suggest yet.
        </p>
      ) : (
        <div className="grid items-start gap-3" style={{ gridTemplateColumns: `repeat(${columns}, minmax(0, 1fr))` }} data-discover-grid="">
          {notes.map((n) => (
            <div key={n.id} onClickCapture={cornerCapture(n.pubkey)} data-discover-author={n.pubkey}>
              <NoteCard note={n} discoverMode isOnboarding={active} onDismiss={() => setHidden((h) => new Set([...h, n.id]))} />
            </div>
          ))}
        </div>
      )}
      {!active && discovery.hasMoreDiscover && (
        <Button variant="outline" onClick={discovery.loadMore}>
          {loadMoreLabel(discovery.totalDiscoverCount, discovery.discoveredNotes.length)}
        </Button>
      )}
      <WelcomeDialog open={welcome && active} onShow={closeWelcome} onSkip={() => (onboarding.skip(), closeWelcome(), onOpenTab('me'))} />
      <FollowConfirmDialog
        open={confirmFor !== null}
        onCancel={() => setConfirmFor(null)}
        onFollow={() => {
          if (pubkey) askedFirstFollow.add(pubkey);
          if (confirmFor) follow(confirmFor);
          setConfirmFor(null);
        }}
      />
      <CompletionDialog
        open={onboarding.completed}
        count={count}
        onClose={() => {
          onboarding.dismissCompleted();
          onOnboardingFinished?.();
        }}
        onCustomize={() => {
          onboarding.dismissCompleted();
          setEditing(true);
        }}
      />
      <ProfileEditorDialog
        open={editing}
        onOpenChange={(open) => {
          setEditing(open);
          if (!open) onOnboardingFinished?.();
        }}
      />
    </section>
  );
}
