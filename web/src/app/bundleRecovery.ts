// When a script or style sheet of the application fails to load (a new build
// replaced the files under a tab that is still open, usually), drop the
// service worker and its caches and offer a reload: once per tab.

export const BUNDLE_RECOVERY_KEY = 'sorvaline:bundle-recovery';
export const BUNDLE_RECOVERY_BAR_ID = 'sorvaline-bundle-recovery';

/** The address of a failed application file, or null for anything else. */
export function failedAssetUrl(target: EventTarget | null): string | null {
  if (typeof Element === 'undefined' || !(target instanceof Element)) return null;
  let url = '';
  if (target.tagName === 'SCRIPT') {
    url = (target as HTMLScriptElement).src;
  } else if (target.tagName === 'LINK') {
    const link = target as HTMLLinkElement;
    // Style sheets, and the module preloads that fetch the application's scripts.
    const rel = link.rel.toLowerCase().split(/\s+/);
    if (!rel.includes('stylesheet') && !rel.includes('modulepreload')) return null;
    url = link.href;
  } else {
    return null;
  }
  return url.includes('/assets/') ? url : null;
}

function alreadyRecovered(storage: () => Storage): boolean {
  try {
    if (storage().getItem(BUNDLE_RECOVERY_KEY)) return true;
  } catch {
    // storage unavailable
  }
  try {
    storage().setItem(BUNDLE_RECOVERY_KEY, '1');
  } catch {
    // storage unavailable
  }
  return false;
}

async function dropOfflineCopies(win: Window): Promise<void> {
  try {
    const registrations = (await win.navigator.serviceWorker?.getRegistrations()) ?? [];
    await Promise.all(registrations.map((r) => r.unregister().catch(() => false)));
  } catch {
    // no service workers here
  }
  try {
    if ('caches' in win) {
      const names = await win.caches.keys();
      await Promise.all(names.map((name) => win.caches.delete(name).catch(() => false)));
    }
  } catch {
    // no cache storage here
  }
}

function showBar(doc: Document, reload: () => void): void {
  if (doc.getElementById(BUNDLE_RECOVERY_BAR_ID)) return;
  const bar = doc.createElement('div');
  bar.id = BUNDLE_RECOVERY_BAR_ID;
  bar.setAttribute('role', 'alert');
  Object.assign(bar.style, {
    position: 'fixed',
    left: '0',
    right: '0',
    bottom: '0',
    zIndex: '2147483647',
    background: '#7c3aed',
    color: '#ffffff',
    fontSize: '14px',
    padding: '10px 16px',
    display: 'flex',
    alignItems: 'center',
    justifyContent: 'center',
    gap: '12px',
    fontFamily: 'system-ui, sans-serif',
  });
  const text = doc.createElement('span');
  text.textContent = 'Part of the app failed to load.';
  const button = doc.createElement('button');
  button.type = 'button';
  button.textContent = 'Reload';
  Object.assign(button.style, {
    background: '#ffffff',
    color: '#7c3aed',
    border: 'none',
    borderRadius: '6px',
    padding: '4px 12px',
    fontSize: '14px',
    fontWeight: '600',
    cursor: 'pointer',
  });
  button.addEventListener('click', reload);
  bar.append(text, button);
  doc.body.append(bar);
}

/** Installs the listener (capture phase, so element errors reach it). Returns its remover. */
export function installBundleRecovery(win: Window = window): () => void {
  let shown = false;
  const onError = (event: Event) => {
    if (shown || failedAssetUrl(event.target) === null) return;
    if (alreadyRecovered(() => win.sessionStorage)) return;
    shown = true;
    void dropOfflineCopies(win);
    showBar(win.document, () => win.location.reload());
  };
  win.addEventListener('error', onError, true);
  return () => win.removeEventListener('error', onError, true);
}
