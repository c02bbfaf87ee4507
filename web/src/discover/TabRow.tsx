// Discover's pieces of the board view's tab row: the search tabs with their
// close buttons, the header's "Search" button, and the hook that opens tabs
// on request and sends a user below the follow target to Discover once.
import { Search, X } from 'lucide-react';
import { useEffect, useRef } from 'react';
import { containsNsec, searchTabKey, searchTabLabel } from '../social';
import { Button, cn } from '../ui/input';
import { closeSearchTab, OPEN_TAB_EVENT, openSearchTab, useSearchTabs } from './searchTabs';
import type { OnboardingState } from './useOnboarding';

export function SearchButton() {
  return (
    <Button size="sm" variant="ghost" onClick={() => openSearchTab()} aria-label="Search" title="Search">
      <Search className="size-4" />
      <span className="hidden sm:inline">Search</span>
    </Button>
  );
}

export function SearchTabButtons({ tab, onPick }: { tab: string; onPick(key: string): void }) {
  const records = useSearchTabs();
  return (
    <>
      {records.map((r) => {
        const key = searchTabKey(r);
        return (
          <span key={key} className={cn('flex items-center rounded-md text-sm', key === tab ? 'bg-accent text-accent-foreground' : 'hover:bg-surface')}>
            <button type="button" data-tab={key} className="py-1.5 pl-3 pr-1" onClick={() => onPick(key)}>
              {containsNsec(r.query || r.input) ? 'Search' : searchTabLabel(r)}
            </button>
            <button
              type="button"
              aria-label="Close search"
              className="px-1.5 py-1.5"
              onClick={() => {
                closeSearchTab(r.id);
                if (key === tab) onPick('me');
              }}
            >
              <X className="size-3.5" />
            </button>
          </span>
        );
      })}
    </>
  );
}

/** Opens tabs asked for by events, and sends an onboarding user to Discover once per user. */
export function useDiscoverTabs(onboarding: OnboardingState, pubkey: string | null, tab: string, choose: (key: string) => void): void {
  const chooseRef = useRef(choose);
  chooseRef.current = choose;
  useEffect(() => {
    const on = (e: Event) => {
      const key = (e as CustomEvent<{ tab?: unknown }>).detail?.tab;
      if (typeof key === 'string' && key) chooseRef.current(key);
    };
    window.addEventListener(OPEN_TAB_EVENT, on);
    return () => window.removeEventListener(OPEN_TAB_EVENT, on);
  }, []);
  const sent = useRef<string | null>(null);
  useEffect(() => {
    if (!pubkey || !onboarding.shouldStart || sent.current === pubkey) return;
    sent.current = pubkey;
    if (tab !== 'discover') chooseRef.current('discover');
  }, [pubkey, onboarding.shouldStart, tab]);
}

/** The tabs hidden while onboarding is active. */
export function hiddenWhileOnboarding(key: string): boolean {
  return key !== 'discover' && !key.startsWith('search:');
}
