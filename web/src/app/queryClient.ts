import { QueryClient } from '@tanstack/react-query';

/** Defaults of every query of the page. */
export const QUERY_DEFAULTS = {
  refetchOnWindowFocus: false,
  refetchOnReconnect: false,
  staleTime: 60_000,
  gcTime: 600_000,
} as const;

export function createQueryClient(): QueryClient {
  return new QueryClient({ defaultOptions: { queries: { ...QUERY_DEFAULTS } } });
}
