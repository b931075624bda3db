// One domain's catalogue: its status, its station list for the current filters, its refresh,
// and the automatic refresh of an empty or stale catalogue at start.
import {
  useMutation,
  useQuery,
  useQueryClient,
  type UseMutationResult,
  type UseQueryResult,
} from '@tanstack/react-query';
import { useEffect, useRef, useState } from 'react';
import { commandClient } from '../lib/commandClient.ts';
import type { Domain, StationFilters } from '../lib/pageTypes.ts';
import type { CatalogStatus, ClimateStation, Station } from '../lib/types.ts';
import { queries, type CatalogQueries } from '../lib/queries.ts';

export interface Catalog<T> {
  status: UseQueryResult<CatalogStatus>;
  list: UseQueryResult<T[]>;
  refresh: UseMutationResult<CatalogStatus, Error, void>;
  // Sync: a refresh at any time, unless one runs; `onError` hears of its failure.
  startRefresh: (onError?: () => void) => void;
  // The first present of the status, refresh and list errors, as its text.
  errorText: string | null;
  // The list has no stations yet and is loading, or is being filled by a refresh.
  isLoading: boolean;
  // The catalogue holds no station and the last refresh failed; a reset refresh keeps this.
  emptyAfterFailure: boolean;
}

function useCatalog<T>(
  catalog: CatalogQueries<T>,
  refreshCatalog: () => Promise<CatalogStatus>,
  filters: StationFilters,
): Catalog<T> {
  const queryClient = useQueryClient();
  const status = useQuery(catalog.status);
  const list = useQuery(catalog.list(filters));

  const succeeded = useRef(false);
  const [lastRefreshFailed, setLastRefreshFailed] = useState(false);
  const refresh = useMutation<CatalogStatus, Error, void>({
    mutationFn: () => refreshCatalog(),
    onSuccess: async () => {
      succeeded.current = true;
      setLastRefreshFailed(false);
      // The status first, then every list of the domain, whatever its filters.
      const statusRefetch = queryClient.invalidateQueries({ queryKey: catalog.status.queryKey });
      const listRefetch = queryClient.invalidateQueries({ queryKey: catalog.lists });
      await Promise.all([statusRefetch, listRefetch]);
    },
    onError: () => setLastRefreshFailed(true),
  });

  // One automatic attempt per page load: a failed refresh leaves the catalogue empty or stale,
  // which would start it again at once; after one try only Sync refreshes.
  const attempted = useRef(false);
  const { mutate, isPending } = refresh;
  useEffect(() => {
    if (status.status !== 'success' || isPending || attempted.current || succeeded.current) return;
    if (status.data.stationCount === 0 || status.data.stale) {
      attempted.current = true;
      mutate();
    }
  }, [status.status, status.data, isPending, mutate]);

  const startRefresh = (onError?: () => void) => {
    if (!isPending) mutate(undefined, { onError });
  };

  const error = status.error ?? refresh.error ?? list.error;
  const noStations = (list.data?.length ?? 0) === 0;
  const emptyCatalog = (status.data?.stationCount ?? 0) === 0;
  return {
    status,
    list,
    refresh,
    startRefresh,
    errorText: error ? error.message : null,
    isLoading: noStations && (list.isLoading || (isPending && emptyCatalog)),
    emptyAfterFailure: emptyCatalog && lastRefreshFailed && !isPending,
  };
}

export function useCatalogs(filters: Record<Domain, StationFilters>) {
  return {
    hydrometric: useCatalog<Station>(
      queries.catalog.hydrometric,
      commandClient.refreshStationCatalog,
      filters.hydrometric,
    ),
    meteorological: useCatalog<ClimateStation>(
      queries.catalog.meteorological,
      commandClient.refreshClimateCatalog,
      filters.meteorological,
    ),
  };
}
