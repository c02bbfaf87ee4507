// Mounting the whole app as a signed-in user, and opening its menus the way a
// keyboard user does (Radix menus open on Enter).
import { configure, fireEvent, render, screen, within, type RenderResult } from '@testing-library/react';
import { App } from '../../src/app/App';
import { createQueryClient } from '../../src/app/queryClient';
import { setMediaServerProvider, userMediaServers } from '../../src/app/seams';

// Lazily loaded dialogs and the whole app's start-up: on a busy machine a find may wait seconds.
configure({ asyncUtilTimeout: 10_000 });

export const ME = 'a'.repeat(64);
export const OTHER = 'b'.repeat(64);

/** Stores extension logins (the first is the current account). */
export function signIn(pubkeys: readonly string[] = [ME]): void {
  localStorage.setItem(
    'sorvaline:login',
    JSON.stringify(pubkeys.map((pubkey) => ({ id: `extension:${pubkey}`, type: 'extension', pubkey, createdAt: '', data: null }))),
  );
}

/** The app after the page's start-up: the media server list handed in first, as the entry does. */
export function mountApp(path = '/', queryClient = createQueryClient()): RenderResult {
  setMediaServerProvider(userMediaServers);
  window.history.replaceState(null, '', path);
  return render(<App queryClient={queryClient} />);
}

/** Opens the drop-down menu behind the button of that name and answers the menu. */
export async function openMenu(button: string): Promise<HTMLElement> {
  const trigger = await screen.findByRole('button', { name: button }, { timeout: 10_000 });
  fireEvent.keyDown(trigger, { key: 'Enter' });
  return screen.findByRole('menu');
}

export function choose(menu: HTMLElement, label: string | RegExp): void {
  fireEvent.click(within(menu).getByRole('menuitem', { name: label }));
}

/** Settings → "Advanced…", answering the dialog. */
export async function openAdvanced(): Promise<HTMLElement> {
  choose(await openMenu('Settings'), 'Advanced…');
  return screen.findByRole('dialog', { name: 'Advanced' });
}
