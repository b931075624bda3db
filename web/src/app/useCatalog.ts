// One domain's catalogue: its status, its station list for the current filters, its refresh,
// and the automatic refresh of an empty or stale catalogue at start.
import {
  useMutation,
  useQuery,
  useQueryClient,
  type UseMutationResult,
  type UseQueryResult,
} from '@tanstack/react-query';
import { useEffect, useRef } from 'react';
import { commandClient } from '../lib/commandClient.ts';
import type { CatalogStatus, ClimateStation, Domain, Station, StationFilters } from '../lib/types.ts';

const LIST_LIMIT = 10000;
const LIST_FRESH_MS = 60_000;

interface CatalogCommands<T> {
  statusKey: string;
  listKey: string;
  status: () => Promise<CatalogStatus>;
  refresh: () => Promise<CatalogStatus>;
  list: (filters: StationFilters) => Promise<T[]>;
}

const hydrometricCommands: CatalogCommands<Station> = {
  statusKey: 'catalog-status',
  listKey: 'stations',
  status: commandClient.catalogStatus,
  refresh: commandClient.refreshStationCatalog,
  list: (filters) =>
    commandClient.listStations({
      provinces: filters.provinces,
      activeOnly: filters.activeOnly,
      realTimeOnly: filters.realTimeOnly,
      limit: LIST_LIMIT,
    }),
};

const climateCommands: CatalogCommands<ClimateStation> = {
  statusKey: 'climate-catalog-status',
  listKey: 'climate-stations',
  status: commandClient.climateCatalogStatus,
  refresh: commandClient.refreshClimateCatalog,
  list: (filters) =>
    commandClient.listClimateStations({
      provinces: filters.provinces,
      hasDailyData: filters.activeOnly,
      recentOnly: filters.realTimeOnly,
      limit: LIST_LIMIT,
    }),
};

export interface Catalog<T> {
  status: UseQueryResult<CatalogStatus>;
  list: UseQueryResult<T[]>;
  refresh: UseMutationResult<CatalogStatus, Error, void>;
  // Sync: a refresh at any time, unless one runs.
  startRefresh: () => void;
  // The first present of the status, refresh and list errors, as its text.
  errorText: string | null;
  // The list has no stations yet and is loading, or is being filled by a refresh.
  isLoading: boolean;
}

function useCatalog<T>(commands: CatalogCommands<T>, filters: StationFilters): Catalog<T> {
  const queryClient = useQueryClient();
  const status = useQuery({ queryKey: [commands.statusKey], queryFn: commands.status });
  const list = useQuery({
    queryKey: [commands.listKey, filters],
    queryFn: () => commands.list(filters),
    staleTime: LIST_FRESH_MS,
  });

  const succeeded = useRef(false);
  const refresh = useMutation<CatalogStatus, Error, void>({
    mutationFn: () => commands.refresh(),
    onSuccess: async () => {
      succeeded.current = true;
      // The status first, then every list of the domain, whatever its filters.
      const statusRefetch = queryClient.invalidateQueries({ queryKey: [commands.statusKey] });
      const listRefetch = queryClient.invalidateQueries({ queryKey: [commands.listKey] });
      await Promise.all([statusRefetch, listRefetch]);
    },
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

  const startRefresh = () => {
    if (!isPending) mutate();
  };

  const error = status.error ?? refresh.error ?? list.error;
  const noStations = (list.data?.length ?? 0) === 0;
  const refreshingEmpty = isPending && (status.data?.stationCount ?? 0) === 0;
  return {
    status,
    list,
    refresh,
    startRefresh,
    errorText: error ? error.message : null,
    isLoading: noStations && (list.isLoading || refreshingEmpty),
  };
}

export function useCatalogs(filters: Record<Domain, StationFilters>) {
  return {
    hydrometric: useCatalog(hydrometricCommands, filters.hydrometric),
    meteorological: useCatalog(climateCommands, filters.meteorological),
  };
}
