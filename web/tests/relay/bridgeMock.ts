// Stand-in for the native bridge in relay tests: the shell flag and the
// web-view protection answer are switchable per test; the limiter helpers
// behave like the bridge's with unlimited slots.
import { errorText } from '../../src/bridge/hashCore';

export const bridgeState = {
  isVessa: false,
  /** The answer of proxy_webview_unprotected; an Error makes the question fail. */
  unprotected: false as boolean | Error,
  nativeCalls: [] as Array<{ relays: string[]; filter: unknown; caps: unknown }>,
  nativeAnswer: [] as unknown[],
};

export function resetBridgeState(): void {
  bridgeState.isVessa = false;
  bridgeState.unprotected = false;
  bridgeState.nativeCalls = [];
  bridgeState.nativeAnswer = [];
}

class StaleEpochError extends Error {
  constructor() {
    super('query dropped: superseded by a newer epoch');
    this.name = 'StaleEpochError';
  }
}

export function bridgeModule() {
  return {
    StaleEpochError,
    errorText,
    currentQueryEpoch: () => 0,
    advanceQueryEpoch: () => 0,
    get isVessa() {
      return bridgeState.isVessa;
    },
    vessaProxyWebviewUnprotected: async () => {
      if (bridgeState.unprotected instanceof Error) throw bridgeState.unprotected;
      return bridgeState.unprotected;
    },
    runLimited: <T>(task: () => Promise<T>) => task(),
    acquireQuerySlot: async () => () => {},
    queryPriority: () => 'normal' as const,
    withTimeoutSignal: (ms?: number, signal?: AbortSignal) => {
      if (ms === undefined) return signal;
      const t = AbortSignal.timeout(ms);
      return signal ? AbortSignal.any([t, signal]) : t;
    },
    nativeRelayQuery: async (relays: string[], filter: unknown, _ms?: number, _s?: AbortSignal, _late?: unknown, caps?: unknown) => {
      bridgeState.nativeCalls.push({ relays, filter, caps });
      return bridgeState.nativeAnswer;
    },
    setQueryConcurrency: () => {},
    defaultQueryConcurrency: (n?: number) => Math.max(4, Math.min(24, 3 * (n && n > 0 ? n : 4))),
  };
}

/**
 * The stand-in with the real read limiter instead of its unlimited one, for
 * tests of reads while the page's other reads hold every slot.
 */
export async function bridgeModuleWithRealLimiter() {
  const real = await import('../../src/bridge/hashCore');
  return {
    ...bridgeModule(),
    runLimited: real.runLimited,
    acquireQuerySlot: real.acquireQuerySlot,
    setQueryConcurrency: real.setQueryConcurrency,
  };
}
