// Applies the configured theme to the document's root element. "system"
// follows the engine's dark-scheme preference and its changes.
import type { Theme } from './config';

export type ResolvedTheme = 'light' | 'dark';

export const DARK_SCHEME_QUERY = '(prefers-color-scheme: dark)';

export function resolveTheme(theme: Theme, prefersDark: boolean): ResolvedTheme {
  if (theme === 'system') return prefersDark ? 'dark' : 'light';
  return theme;
}

export function applyThemeClass(root: Element, resolved: ResolvedTheme): void {
  root.classList.remove('light', 'dark');
  root.classList.add(resolved);
}

/**
 * Applies `theme` now and, for "system", whenever the preference changes.
 * Returns the function that stops following.
 */
export function followTheme(
  theme: Theme,
  root: Element,
  media: Pick<MediaQueryList, 'matches' | 'addEventListener' | 'removeEventListener'> | null,
): () => void {
  applyThemeClass(root, resolveTheme(theme, media?.matches ?? false));
  if (theme !== 'system' || !media) return () => {};
  const onChange = () => applyThemeClass(root, resolveTheme('system', media.matches));
  media.addEventListener('change', onChange);
  return () => media.removeEventListener('change', onChange);
}
