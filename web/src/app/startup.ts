// The start-up of the page, in its order. Each step is handed in, so the
// order and the waiting rules can be checked without a browser.

export const KEY_MIGRATION_WAIT_MS = 3_000;
export const IMAGE_PROXY_TEMPLATE_KEY = 'sorvaline:image-proxy-template';
export const TITLE_PROXY_TEMPLATE_KEY = 'sorvaline:title-proxy-template';
const DESKTOP_BOOT_MARK = '__sorvalineDesktopBoot';

export interface StartupSteps {
  isDesktop: boolean;
  win: Window;
  /** Hands the user's media servers to uploads and the cards' mirrors. */
  registerMediaServers(): void;
  /** Creates the head manager, the query cache and the default configuration. */
  createRuntime(): void;
  tolerateForeignDomChanges(): void;
  applyProxyTemplates(image: string | null, title: string | null): void;
  idbReady: Promise<unknown>;
  runStartupUpkeep(): Promise<void>;
  installConsoleMirror(): void;
  installBundleRecovery(): void;
  initDesktopIntegrations(): Promise<void>;
  setDesktopRelayRules(desktop: boolean): void;
  runStartupKeyMigration(): Promise<void>;
  render(): void;
  setTimeout(fn: () => void, ms: number): unknown;
}

function readLocal(win: Window, key: string): string | null {
  try {
    return win.localStorage.getItem(key);
  } catch {
    return null;
  }
}

/**
 * Runs the start-up steps. Resolves once the first render has happened
 * (at once on the desktop; in a browser after the key migration settled or
 * 3 s passed, whichever is first).
 */
export async function runStartup(s: StartupSteps): Promise<void> {
  s.registerMediaServers();
  s.createRuntime();
  s.tolerateForeignDomChanges();
  try {
    s.applyProxyTemplates(readLocal(s.win, IMAGE_PROXY_TEMPLATE_KEY), readLocal(s.win, TITLE_PROXY_TEMPLATE_KEY));
  } catch {
    // a bad template is not applied
  }
  void s.idbReady
    .then(() => s.runStartupUpkeep())
    .catch((err: unknown) => console.warn('[startup] storage upkeep failed:', err));

  const marked = s.win as Window & { [DESKTOP_BOOT_MARK]?: true };
  if (s.isDesktop && !marked[DESKTOP_BOOT_MARK]) {
    marked[DESKTOP_BOOT_MARK] = true;
    s.installConsoleMirror();
  }
  s.installBundleRecovery();
  void s.initDesktopIntegrations();
  try {
    const orientation = s.win.screen?.orientation as (ScreenOrientation & { unlock?: () => void }) | undefined;
    orientation?.unlock?.();
  } catch {
    // not offered here
  }

  let rendered: Promise<void>;
  if (s.isDesktop) {
    s.setDesktopRelayRules(true);
    s.render();
    rendered = Promise.resolve();
  } else {
    const migration = Promise.resolve()
      .then(() => s.runStartupKeyMigration())
      .catch((err: unknown) => console.error('[keystore] Startup key migration/restore failed:', err));
    const timeout = new Promise<void>((resolve) => s.setTimeout(resolve, KEY_MIGRATION_WAIT_MS));
    rendered = Promise.race([migration, timeout]).then(() => s.render());
  }

  registerServiceWorker(s.win);
  await rendered;
}

function registerServiceWorker(win: Window): void {
  try {
    const sw = win.navigator.serviceWorker;
    if (!sw) return;
    sw.register('/sw.js').catch(() => undefined);
  } catch {
    // not offered here
  }
}
