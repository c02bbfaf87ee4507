// The narrow-screen rule: "mobile" under 768 px wide, or under 480 px high
// while under 1,024 px wide; re-read on resize and orientation change.
import { useSyncExternalStore } from 'react';

export function isNarrowScreen(width: number, height: number): boolean {
  return width < 768 || (height < 480 && width < 1_024);
}

function subscribe(listener: () => void): () => void {
  window.addEventListener('resize', listener);
  window.addEventListener('orientationchange', listener);
  return () => {
    window.removeEventListener('resize', listener);
    window.removeEventListener('orientationchange', listener);
  };
}

export function useNarrowScreen(): boolean {
  return useSyncExternalStore(
    subscribe,
    () => isNarrowScreen(window.innerWidth, window.innerHeight),
    () => false,
  );
}
