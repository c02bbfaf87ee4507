// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  BUNDLE_RECOVERY_BAR_ID,
  BUNDLE_RECOVERY_KEY,
  failedAssetUrl,
  installBundleRecovery,
} from '../../src/app/bundleRecovery';

function element(tag: string, attrs: Record<string, string>): Element {
  const el = document.createElement(tag);
  for (const [k, v] of Object.entries(attrs)) el.setAttribute(k, v);
  return el;
}

describe('which failures count', () => {
  it.each([
    ['script under /assets/', element('script', { src: '/assets/NIP19Page.js' }), true],
    ['style sheet under /assets/', element('link', { rel: 'stylesheet', href: '/assets/index.css' }), true],
    ['module preload under /assets/', element('link', { rel: 'modulepreload', href: '/assets/input.js' }), true],
    ['script elsewhere', element('script', { src: '/sw-helper.js' }), false],
    ['icon link under /assets/', element('link', { rel: 'icon', href: '/assets/x.png' }), false],
    ['image under /assets/', element('img', { src: '/assets/a.png' }), false],
    ['the window itself', null, false],
  ])('%s → %s', (_name, target, counts) => {
    expect(failedAssetUrl(target) !== null).toBe(counts);
  });
});

describe('bundle recovery', () => {
  let remove: () => void = () => {};
  const unregister = vi.fn(async () => true);
  const deleteCache = vi.fn(async () => true);

  beforeEach(() => {
    sessionStorage.clear();
    document.body.innerHTML = '';
    Object.defineProperty(navigator, 'serviceWorker', {
      configurable: true,
      value: { getRegistrations: async () => [{ unregister }, { unregister }] },
    });
    Object.defineProperty(window, 'caches', {
      configurable: true,
      value: { keys: async () => ['sorvalines-1', 'other'], delete: deleteCache },
    });
    unregister.mockClear();
    deleteCache.mockClear();
  });
  afterEach(() => remove());

  function failScript(src = '/assets/NotFound.js') {
    const script = element('script', { src });
    document.head.append(script);
    script.dispatchEvent(new Event('error'));
    script.remove();
  }

  it('shows the bar once, marks the tab and drops the offline copies', async () => {
    remove = installBundleRecovery(window);
    failScript();
    failScript('/assets/input.js');
    const bars = document.querySelectorAll(`#${BUNDLE_RECOVERY_BAR_ID}`);
    expect(bars).toHaveLength(1);
    const bar = bars[0] as HTMLElement;
    expect(bar.textContent).toBe('Part of the app failed to load.Reload');
    expect(bar.style.zIndex).toBe('2147483647');
    expect(bar.style.position).toBe('fixed');
    expect(sessionStorage.getItem(BUNDLE_RECOVERY_KEY)).toBe('1');
    await vi.waitFor(() => expect(deleteCache).toHaveBeenCalledTimes(2));
    expect(unregister).toHaveBeenCalledTimes(2);
  });

  it('a tab that recovered before shows no bar again (the mark survives the reload)', () => {
    sessionStorage.setItem(BUNDLE_RECOVERY_KEY, '1');
    remove = installBundleRecovery(window);
    failScript();
    expect(document.getElementById(BUNDLE_RECOVERY_BAR_ID)).toBeNull();
    expect(unregister).not.toHaveBeenCalled();
  });

  it('other failures are ignored', () => {
    remove = installBundleRecovery(window);
    failScript('/elsewhere/x.js');
    const img = element('img', { src: '/assets/a.png' });
    document.body.append(img);
    img.dispatchEvent(new Event('error'));
    expect(document.getElementById(BUNDLE_RECOVERY_BAR_ID)).toBeNull();
    expect(sessionStorage.getItem(BUNDLE_RECOVERY_KEY)).toBeNull();
  });

  it('without session storage the bar still comes, once per page', () => {
    const spy = vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new Error('denied');
    });
    remove = installBundleRecovery(window);
    failScript();
    failScript();
    expect(document.querySelectorAll(`#${BUNDLE_RECOVERY_BAR_ID}`)).toHaveLength(1);
    spy.mockRestore();
  });
});
