// Every query of the request cache: its key, its command and how long its answer stays fresh.
// A key is a list that begins with a kebab-case name, followed by the values the answer depends
// on. A query that cannot run yet takes `skipToken` as its function.
import { keepPreviousData, queryOptions, skipToken } from '@tanstack/react-query';
import { commandClient } from './commandClient.ts';
import type { RetrievalSettings, StationFilters } from './pageTypes.ts';
import type {
  CatalogStatus,
  ClimateResolution,
  ClimateStation,
  ClimateVariable,
  PreviewResolution,
  Station,
} from './types.ts';

const LIST_LIMIT = 10000;
const LIST_FRESH_MS = 60_000;
const PREVIEW_FRESH_MS = 600_000;
const SERIES_FRESH_MS = 300_000;
export const PREVIEW_DAYS = 7;

// One domain's catalogue: its status, its lists (the prefix of every list key, whatever the
// filters) and one list.
function catalogQueries<T>(
  names: { status: string; list: string },
  status: () => Promise<CatalogStatus>,
  list: (filters: StationFilters) => Promise<T[]>,
) {
  const lists = [names.list] as const;
  return {
    status: queryOptions({ queryKey: [names.status] as const, queryFn: () => status() }),
    lists,
    list: (filters: StationFilters) =>
      queryOptions({
        queryKey: [...lists, filters] as const,
        queryFn: () => list(filters),
        staleTime: LIST_FRESH_MS,
      }),
  };
}

export type CatalogQueries<T> = ReturnType<typeof catalogQueries<T>>;

const hydrometricCatalog: CatalogQueries<Station> = catalogQueries(
  { status: 'catalog-status', list: 'stations' },
  commandClient.catalogStatus,
  (filters) =>
    commandClient.listStations({
      provinces: filters.provinces,
      activeOnly: filters.activeOnly,
      realTimeOnly: filters.realTimeOnly,
      limit: LIST_LIMIT,
    }),
);

const climateCatalog: CatalogQueries<ClimateStation> = catalogQueries(
  { status: 'climate-catalog-status', list: 'climate-stations' },
  commandClient.climateCatalogStatus,
  (filters) =>
    commandClient.listClimateStations({
      provinces: filters.provinces,
      hasDailyData: filters.activeOnly,
      recentOnly: filters.realTimeOnly,
      limit: LIST_LIMIT,
    }),
);

export const queries = {
  catalog: { hydrometric: hydrometricCatalog, meteorological: climateCatalog },

  hydatStatus: (runs: boolean) =>
    queryOptions({
      queryKey: ['hydat-status'] as const,
      queryFn: runs ? () => commandClient.hydatStatus() : skipToken,
    }),

  // Coverage comes from the installed archive, so a new release is a new answer.
  stationCoverage: (stationNumber: string | null, releaseDate: string | null, runs: boolean) =>
    queryOptions({
      queryKey: ['station-coverage', stationNumber, releaseDate] as const,
      queryFn:
        runs && stationNumber !== null
          ? () => commandClient.stationCoverage(stationNumber)
          : skipToken,
      staleTime: Infinity,
    }),

  climateStationPreview: (stnId: string | null, runs: boolean) =>
    queryOptions({
      queryKey: ['climate-station-preview', stnId, PREVIEW_DAYS] as const,
      queryFn:
        runs && stnId !== null
          ? () => commandClient.climateStationPreview(Number(stnId), PREVIEW_DAYS)
          : skipToken,
      staleTime: PREVIEW_FRESH_MS,
    }),

  climateStationCoverage: (stnId: string | null, runs: boolean) =>
    queryOptions({
      queryKey: ['climate-station-coverage', stnId] as const,
      queryFn:
        runs && stnId !== null ? () => commandClient.climateStationCoverage(Number(stnId)) : skipToken,
      staleTime: Infinity,
    }),

  stationPreview: (stationNumber: string, resolution: PreviewResolution, runs: boolean) =>
    queryOptions({
      queryKey: ['station-preview', stationNumber, resolution] as const,
      queryFn: runs ? () => commandClient.stationPreview(stationNumber, resolution) : skipToken,
      staleTime: PREVIEW_FRESH_MS,
      placeholderData: keepPreviousData,
    }),

  // One station's series over the shared retrieval settings, both variables at once.
  stationHistorical: (
    stationNumber: string,
    settings: Omit<RetrievalSettings, 'variables'>,
    hydatInstalled: boolean,
    runs: boolean,
  ) =>
    queryOptions({
      queryKey: [
        'station-historical',
        stationNumber,
        settings.startDate,
        settings.endDate,
        settings.recordType,
        hydatInstalled,
        settings.source,
        'wateroffice-daily',
      ] as const,
      queryFn: runs
        ? () =>
            commandClient.querySeries({
              stationNumbers: [stationNumber],
              startDate: settings.startDate,
              endDate: settings.endDate,
              variables: ['discharge', 'level'],
              source: settings.source,
              recordType: settings.recordType,
            })
        : skipToken,
      staleTime: SERIES_FRESH_MS,
      placeholderData: keepPreviousData,
    }),

  // One station's archive of one variable.
  climateHistorical: (
    stnId: number,
    range: { startDate: string; endDate: string },
    resolution: ClimateResolution,
    variable: ClimateVariable,
    runs: boolean,
  ) =>
    queryOptions({
      queryKey: ['climate-historical', stnId, range.startDate, range.endDate, resolution, variable] as const,
      queryFn: runs
        ? () =>
            commandClient.queryClimateSeries({
              stnIds: [stnId],
              startDate: range.startDate,
              endDate: range.endDate,
              resolution,
              variables: [variable],
            })
        : skipToken,
      staleTime: SERIES_FRESH_MS,
      placeholderData: keepPreviousData,
    }),
};
