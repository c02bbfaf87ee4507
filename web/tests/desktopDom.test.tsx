// @vitest-environment jsdom
// The desktop glue in a page: deep links to routes, captured link clicks, the
// click shield, image save and copy with their fallbacks, the image menu and
// the update banner.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { fakeShell, type FakeShell } from './rig/fakeShell';
import { BUILD_NUMBER } from '../src/buildInfo';

type Desktop = typeof import('../src/desktop');
const SHELL_GLOBALS = ['__VESSA__', '__VESSA_INTERNALS__', '__VESSA_EVENT_PLUGIN_INTERNALS__'] as const;

async function load(inShell: boolean): Promise<{ desktop: Desktop; shell: FakeShell }> {
  vi.resetModules();
  const shell = fakeShell();
  if (inShell) Object.assign(window, shell.window);
  const desktop = await import('../src/desktop');
  return { desktop, shell };
}

afterEach(() => {
  cleanup();
  for (const name of SHELL_GLOBALS) delete (window as unknown as Record<string, unknown>)[name];
  window.history.replaceState(null, '', '/');
  localStorage.clear();
  vi.useRealTimers();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

const NPUB = 'npub1sg6plzptd64u62a878hep2kev88swjh3tw00gjsfl8f237lmu63q0uf63m';

describe('deep links', () => {
  it('openDeepLink pushes the route and tells the router; the same route again does nothing', async () => {
    const { desktop } = await load(true);
    const pops: string[] = [];
    window.addEventListener('popstate', () => pops.push(location.pathname));
    const before = history.length;
    desktop.openDeepLink(`sorvalines://${NPUB}/`);
    expect(location.pathname).toBe(`/${NPUB}`);
    desktop.openDeepLink(`nostr:${NPUB}`);
    desktop.openDeepLink('sorvalines://nsec1abc');
    expect(pops).toEqual([`/${NPUB}`]);
    expect(history.length).toBe(before + 1);
  });

  it('the launch link and later links reach the route', async () => {
    const { desktop, shell } = await load(true);
    shell.answer('plugin:deep-link|get_current', [`nostr:${NPUB}`, 'nostr:note1ignored']);
    await desktop.initDesktopIntegrations();
    expect(location.pathname).toBe(`/${NPUB}`);
    shell.emit('deep-link://new-url', ['nostr:note1abc']);
    expect(location.pathname).toBe('/note1abc');
    shell.emit('deep-link://new-url', 'sorvalines://nevent1xyz');
    expect(location.pathname).toBe('/nevent1xyz');
    shell.emit('deep-link://new-url', [42]);
    expect(location.pathname).toBe('/nevent1xyz');
  });

  it('a launch without a link stays where it is', async () => {
    const { desktop, shell } = await load(true);
    shell.answer('plugin:deep-link|get_current', null);
    await desktop.initDesktopIntegrations();
    expect(location.pathname).toBe('/');
  });
});

describe('captureExternalLinks', () => {
  function page() {
    document.body.innerHTML = `
      <a id="web" href=" https://a.example/x "><span id="inner">link</span></a>
      <a id="route" href="/npub1abc">route</a>
      <a id="mail" href="mailto:a@b.example">mail</a>`;
  }
  // Whether the click reached the page's default action (navigation) un-cancelled;
  // the test stops the navigation itself afterwards.
  const click = (id: string, init: MouseEventInit = {}) => {
    const event = new MouseEvent('click', { bubbles: true, cancelable: true, button: 0, ...init });
    let reached = false;
    const last = (e: Event) => {
      reached = true;
      e.preventDefault();
    };
    window.addEventListener('click', last, { once: true });
    const defaultPrevented = !document.getElementById(id)!.dispatchEvent(event);
    window.removeEventListener('click', last);
    return defaultPrevented && !reached;
  };

  it('sends plain clicks on web links to the desktop browser; leaves modified clicks and page routes alone', async () => {
    const { desktop, shell } = await load(true);
    shell.answer('open_external', null);
    page();
    const remove = desktop.captureExternalLinks();
    expect(click('inner')).toBe(true);
    expect(click('web', { ctrlKey: true })).toBe(false);
    expect(click('web', { shiftKey: true })).toBe(false);
    expect(click('web', { button: 1 })).toBe(false);
    expect(click('route')).toBe(false);
    expect(click('mail')).toBe(false);
    expect(shell.argsOf('open_external')).toEqual([{ url: 'https://a.example/x' }]);
    remove();
    expect(click('web')).toBe(false);
  });

  it('does nothing in a browser', async () => {
    const { desktop } = await load(false);
    page();
    desktop.captureExternalLinks()();
    expect(click('web')).toBe(false);
  });
});

describe('click shield', () => {
  it('swallows clicks until the latest deadline', async () => {
    // A clock far in the past: the shield of this module instance stays on the
    // document, and must not reach into later tests.
    vi.useFakeTimers({ now: 0 });
    const { desktop } = await load(false);
    document.body.innerHTML = '<button id="b">b</button>';
    const onClick = vi.fn();
    document.getElementById('b')!.addEventListener('click', onClick);
    desktop.suppressClicksFor(1_000);
    desktop.suppressClicksFor(100);
    expect(desktop.clicksSuppressed()).toBe(true);
    vi.advanceTimersByTime(999);
    document.getElementById('b')!.click();
    expect(onClick).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(desktop.clicksSuppressed()).toBe(false);
    document.getElementById('b')!.click();
    expect(onClick).toHaveBeenCalledTimes(1);
    desktop.suppressClicksFor();
    vi.advanceTimersByTime(499);
    expect(desktop.clicksSuppressed()).toBe(true);
  });
});

describe('image save and copy', () => {
  const URL_ = 'https://media.example/p/cat';
  const PNG = new Uint8Array([137, 80, 78, 71, 13, 10, 26, 10]);

  function stubFetch(fetchImpl: () => Promise<Response>) {
    vi.stubGlobal('fetch', vi.fn(fetchImpl));
    const notices: unknown[] = [];
    return { notices, notify: (n: unknown) => notices.push(n) };
  }
  const ok = () => Promise.resolve(new Response(PNG, { status: 200, headers: { 'content-type': 'image/png' } }));

  async function imagesModule(inShell: boolean) {
    const loaded = await load(inShell);
    return { ...loaded, images: await import('../src/desktop/images') };
  }

  it.each([
    ['a saved path: a notice with the path', '/home/u/cat.png', [{ title: 'Image saved', description: '/home/u/cat.png' }], 0],
    ['a cancelled dialog: silence, no download', null, [], 0],
    ['a failed command: the browser download', 'FAIL', [], 1],
  ])('in the desktop program, %s', async (_name, answer, expected, downloads) => {
    const { shell, images } = await imagesModule(true);
    if (answer === 'FAIL') shell.failNext('save_image', 'could not write image: EACCES');
    else shell.answer('save_image', answer);
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const clicks = vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(() => undefined);
    URL.createObjectURL = vi.fn(() => 'blob:x');
    URL.revokeObjectURL = vi.fn();
    const { notices, notify } = stubFetch(ok);
    await images.saveImage(URL_, notify);
    expect(notices).toEqual(expected);
    expect(clicks).toHaveBeenCalledTimes(downloads);
    expect(shell.argsOf('save_image')).toEqual([{ base64: 'iVBORw0KGgo=', suggestedName: 'cat.png' }]);
  });

  it('a failed fetch opens the address externally instead; with a non-web address it says so', async () => {
    const { shell, images } = await imagesModule(true);
    shell.answer('open_external', null);
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const { notices, notify } = stubFetch(() => Promise.reject(new TypeError('cors')));
    await images.saveImage(URL_, notify);
    expect(shell.argsOf('open_external')).toEqual([{ url: URL_ }]);
    expect(notices).toEqual([]);
    await images.saveImage('data:image/png;base64,AA==', notify);
    expect(notices).toEqual([{ title: 'Could not save image', variant: 'destructive' }]);
  });

  it('a bad status counts as a failed fetch', async () => {
    const { images } = await imagesModule(false);
    vi.stubGlobal('fetch', vi.fn(async () => new Response('', { status: 404 })));
    await expect(images.fetchImage(URL_)).rejects.toThrow('HTTP 404');
  });

  it('copy: natively when the desktop copies it', async () => {
    const { shell, images } = await imagesModule(true);
    shell.answer('copy_image', null);
    const { notices, notify } = stubFetch(ok);
    await images.copyImage(URL_, notify);
    expect(shell.argsOf('copy_image')).toEqual([{ base64: 'iVBORw0KGgo=' }]);
    expect(notices).toEqual([{ title: 'Image copied' }]);
  });

  it.each([
    ['the address is copied instead', true, [{ title: 'Image address copied' }]],
    ['and the clipboard refuses: the manual hint', false, [{ title: 'Copy failed', description: 'Select and copy the address manually.', variant: 'destructive' }]],
  ])('copy without native copy or image clipboard: %s', async (_name, clipboardWorks, expected) => {
    const { shell, images } = await imagesModule(true);
    shell.failNext('copy_image', 'clipboard unavailable: no display');
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const writeText = vi.fn(async () => {
      if (!clipboardWorks) throw new DOMException('denied', 'NotAllowedError');
    });
    vi.stubGlobal('navigator', { clipboard: { writeText } });
    const { notices, notify } = stubFetch(ok);
    await images.copyImage(URL_, notify);
    expect(writeText).toHaveBeenCalledWith(URL_);
    expect(notices).toEqual(expected);
  });

  it('copy in a browser with an image clipboard writes a PNG item', async () => {
    const { images } = await imagesModule(false);
    const write = vi.fn(async () => undefined);
    class FakeItem {
      constructor(readonly items: Record<string, Blob>) {}
    }
    vi.stubGlobal('ClipboardItem', FakeItem);
    vi.stubGlobal('navigator', { clipboard: { write, writeText: vi.fn() } });
    const { notices, notify } = stubFetch(ok);
    await images.copyImage(URL_, notify);
    const [[items]] = write.mock.calls as unknown as [[FakeItem[]]];
    expect(Object.keys(items[0]!.items)).toEqual(['image/png']);
    expect(notices).toEqual([{ title: 'Image copied' }]);
  });
});

describe('ImageMenu', () => {
  it('offers the four actions in order and shields the click that closes it', async () => {
    const { desktop, shell } = await load(true);
    vi.useFakeTimers({ toFake: ['Date'] });
    shell.answer('open_external', null);
    const notify = vi.fn();
    const writeText = vi.fn(async () => undefined);
    vi.stubGlobal('navigator', { ...navigator, clipboard: { writeText } });
    render(
      <desktop.ImageMenu url="https://media.example/p/cat.jpg" notify={notify}>
        <img alt="cat" src="https://media.example/p/cat.jpg" />
      </desktop.ImageMenu>,
    );
    fireEvent.contextMenu(screen.getByAltText('cat'));
    expect(desktop.clicksSuppressed()).toBe(true);
    const items = await screen.findAllByRole('menuitem');
    expect(items.map((i) => i.textContent)).toEqual(['Open image in new tab', 'Save image', 'Copy image', 'Copy image address']);
    expect(screen.getByRole('separator')).toBeTruthy();
    // The click that comes right after opening is swallowed.
    fireEvent.click(items[3]!);
    expect(writeText).not.toHaveBeenCalled();
    vi.advanceTimersByTime(500);
    fireEvent.click(items[3]!);
    for (let i = 0; i < 50 && notify.mock.calls.length === 0; i++) await new Promise((r) => setTimeout(r, 10));
    expect(notify).toHaveBeenCalledWith({ title: 'Image address copied' });
    expect(writeText).toHaveBeenCalledWith('https://media.example/p/cat.jpg');

    fireEvent.contextMenu(screen.getByAltText('cat'));
    vi.advanceTimersByTime(500);
    fireEvent.click((await screen.findAllByRole('menuitem'))[0]!);
    expect(shell.argsOf('open_external')).toEqual([{ url: 'https://media.example/p/cat.jpg' }]);
  });
});

describe('UpdateBanner', () => {
  it('checks 4 s after mounting, offers the build, opens the download and remembers a dismissal', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
    const { desktop, shell } = await load(true);
    shell.answer('open_external', null);
    // One build newer than this one.
    const newer = BUILD_NUMBER + 1;
    const fetchMock = vi.fn(async () => new Response(JSON.stringify({ build: newer, version: '0.9.1' })));
    vi.stubGlobal('fetch', fetchMock);
    render(<desktop.UpdateBanner />);
    await act(() => vi.advanceTimersByTimeAsync(3_999));
    expect(fetchMock).not.toHaveBeenCalled();
    await act(() => vi.advanceTimersByTimeAsync(1));
    await vi.waitFor(() => screen.getByRole('status'));
    expect(screen.getByRole('status').textContent).toContain('A newer desktop version is available (0.9.1).');
    expect(screen.getByRole('status').textContent).toContain(
      "You're running an older build. Download the latest to get the newest fixes.",
    );
    fireEvent.click(screen.getByText('Get the update →'));
    expect(shell.argsOf('open_external')).toEqual([{ url: 'https://sorvalines.app/download' }]);
    fireEvent.click(screen.getByText('Dismiss'));
    expect(screen.queryByRole('status')).toBeNull();
    expect(localStorage.getItem('sorvaline:desktop-update-dismissed')).toBe(String(newer));
  });

  it('an unmount before 4 s checks nothing', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
    const { desktop } = await load(true);
    const fetchMock = vi.fn();
    vi.stubGlobal('fetch', fetchMock);
    const view = render(<desktop.UpdateBanner />);
    view.unmount();
    await vi.advanceTimersByTimeAsync(10_000);
    expect(fetchMock).not.toHaveBeenCalled();
  });
});
