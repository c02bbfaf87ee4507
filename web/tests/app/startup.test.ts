// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { runStartup, type StartupSteps } from '../../src/app/startup';
import { tolerateForeignDomChanges } from '../../src/app/domTolerance';

function steps(overrides: Partial<StartupSteps>, log: string[]): StartupSteps {
  const win = Object.assign(Object.create(window) as Window, {
    navigator: { serviceWorker: { register: vi.fn(async () => { log.push('sw'); }) } },
  });
  const step = (name: string) => () => {
    log.push(name);
  };
  return {
    isDesktop: false,
    win,
    registerMediaServers: step('media-servers'),
    createRuntime: step('runtime'),
    tolerateForeignDomChanges: step('dom'),
    applyProxyTemplates: (image, title) => log.push(`templates ${image} ${title}`),
    idbReady: Promise.resolve(),
    runStartupUpkeep: async () => {
      log.push('upkeep');
    },
    installConsoleMirror: step('mirror'),
    installBundleRecovery: step('bundle-recovery'),
    initDesktopIntegrations: async () => {
      log.push('integrations');
    },
    setDesktopRelayRules: (on) => log.push(`relay-rules ${on}`),
    runStartupKeyMigration: async () => {
      log.push('migration');
    },
    render: step('render'),
    setTimeout: (fn, ms) => setTimeout(fn, ms),
    ...overrides,
  };
}

describe('start-up', () => {
  beforeEach(() => {
    localStorage.clear();
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  it('desktop: the steps in order, relay rules on, render at once, console mirror once per window', async () => {
    localStorage.setItem('sorvaline:image-proxy-template', 'https://img.example/{url}');
    const log: string[] = [];
    const s = steps({ isDesktop: true }, log);
    await runStartup(s);
    await Promise.resolve();
    expect(log).toEqual([
      'media-servers',
      'runtime',
      'dom',
      'templates https://img.example/{url} null',
      'mirror',
      'bundle-recovery',
      'integrations',
      'relay-rules true',
      'render',
      'sw',
      'upkeep',
    ]);
    const again: string[] = [];
    await runStartup({ ...steps({ isDesktop: true }, again), win: s.win });
    expect(again).not.toContain('mirror');
  });

  it('browser: no desktop steps; renders once the key migration settles', async () => {
    const log: string[] = [];
    await runStartup(steps({}, log));
    expect(log).not.toContain('mirror');
    expect(log).not.toContain('relay-rules true');
    expect(log.indexOf('migration')).toBeLessThan(log.indexOf('render'));
  });

  it('browser: a key migration that never answers delays the first render by 3 s, no more', async () => {
    vi.useFakeTimers();
    const log: string[] = [];
    const done = runStartup(steps({ runStartupKeyMigration: () => new Promise(() => {}) }, log));
    await vi.advanceTimersByTimeAsync(2_999);
    expect(log).not.toContain('render');
    await vi.advanceTimersByTimeAsync(1);
    await done;
    expect(log.filter((l) => l === 'render')).toHaveLength(1);
  });

  it('browser: a failed key migration is logged and the page renders', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const log: string[] = [];
    const failure = new Error('locked');
    await runStartup(steps({ runStartupKeyMigration: async () => Promise.reject(failure) }, log));
    expect(error).toHaveBeenCalledWith('[keystore] Startup key migration/restore failed:', failure);
    expect(log).toContain('render');
  });

  it('storage that throws and a failing template step do not stop the start', async () => {
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new Error('denied');
    });
    const log: string[] = [];
    await runStartup(
      steps(
        {
          applyProxyTemplates: (image, title) => {
            log.push(`templates ${image} ${title}`);
            throw new Error('bad template');
          },
        },
        log,
      ),
    );
    expect(log).toContain('templates null null');
    expect(log).toContain('render');
  });
});

describe('tolerance of foreign changes to the document', () => {
  it('removing a node that is not a child returns it; inserting before a stranger appends', () => {
    tolerateForeignDomChanges();
    tolerateForeignDomChanges(); // a second call changes nothing
    const parent = document.createElement('div');
    const a = parent.appendChild(document.createElement('a'));
    const stranger = document.createElement('span');
    document.body.append(stranger);

    expect(parent.removeChild(stranger)).toBe(stranger);
    expect(stranger.parentNode).toBe(document.body);

    const b = document.createElement('b');
    expect(parent.insertBefore(b, stranger)).toBe(b);
    expect([...parent.childNodes]).toEqual([a, b]);

    const i = document.createElement('i');
    parent.insertBefore(i, a);
    expect([...parent.childNodes]).toEqual([i, a, b]);
    expect(parent.removeChild(a)).toBe(a);
    expect([...parent.childNodes]).toEqual([i, b]);
  });
});
