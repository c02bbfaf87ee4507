// The relay layer as the jsdom component tests see it: a pool whose every
// query finds nothing, a signed-out (or given) user, publishing that fails,
// and authors from the test's own table. Used from a hoisted mock:
//   vi.mock('../../src/relay', async (real) =>
//     (await import('../rig/quietRelay')).quietRelay(await real<typeof import('../../src/relay')>()));
import type { ReactNode } from 'react';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';

export interface QuietRelayOptions {
  /** The signed-in user; absent: nobody is signed in. */
  user?: { pubkey: string } | null;
  /** The author record of a key; absent: no author is known. */
  author?: (pubkey?: string) => unknown;
}

export function quietRelay<T extends object>(real: T, options: QuietRelayOptions = {}): T {
  const pool = { query: async () => [], relay: () => ({ query: async () => [] }), group: () => ({ query: async () => [] }) };
  const user = options.user ?? null;
  const author = options.author ?? (() => undefined);
  return {
    ...real,
    useNostr: () => ({ pool, user, users: [], publish: async () => { throw new Error('no'); } }),
    useAuthor: (pubkey?: string) => ({ data: author(pubkey), isPending: false }),
  };
}

/** A node inside a fresh query client, as each test mounts it. */
export function withQueries(node: ReactNode) {
  return <QueryClientProvider client={new QueryClient()}>{node}</QueryClientProvider>;
}
