import { QueryClient } from '@tanstack/react-query';

// The page's one request cache: answers stay fresh for 300 s, a failed query is tried once
// more, nothing is fetched again on focus; mutations keep the default of no retry.
export function createQueryClient(): QueryClient {
  return new QueryClient({
    defaultOptions: {
      queries: { staleTime: 300_000, retry: 1, refetchOnWindowFocus: false },
    },
  });
}
