// Discover and onboarding; the search tabs of the board view.
export * from './constants';
export * from './engagements';
export * from './onboarding';
export { runDiscovery, SeedPool, emptyDiscoverState, onboardingSuggestions, poolRead } from './run';
export type { DiscoverRead, DiscoverState, RunInput, RunOutcome } from './run';
export { searchPeople, RefusedSearch } from './people';
export type { PersonHit } from './people';
export { useDiscovery, useOnboardingSuggestions, setDiscoverSeedsForTests } from './useDiscovery';
export type { Discovery } from './useDiscovery';
export { useOnboarding, useOnboardingReset } from './useOnboarding';
export type { OnboardingState } from './useOnboarding';
export { DiscoverView } from './DiscoverView';
export { SearchTabView, type SearchDisplay } from './SearchTabView';
export { openSearchTab, updateSearchTab, closeSearchTab, useSearchTabs, OPEN_TAB_EVENT } from './searchTabs';
export { SearchButton, SearchTabButtons, useDiscoverTabs, hiddenWhileOnboarding } from './TabRow';
export { WelcomeDialog, FollowConfirmDialog, CompletionDialog } from './dialogs';
