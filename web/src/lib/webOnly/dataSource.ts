// The page's own data source outside the desktop shell: catalogs fetched from GeoMet and held in
// memory for the page's life, with the same record shapes as the native replies.
import type {
  CatalogStatus,
  DataRequest,
  ExportResult,
  ClimateStation,
  ClimateStationCoverage,
  DateSpan,
  Station,
} from '../types.ts';
import {
  climateStationsFromFeatures,
  stationFromFeature,
  swobIdentifiers,
  swobLinkFor,
} from './catalogs.ts';
import type { WebOnlyEndpoints } from './endpoints.ts';
import {
  type ClimateStationFilter,
  filterClimateStations,
  filterStations,
  type StationFilter,
} from './filters.ts';
import { type Fetcher, fetchAllFeatures, GeometStatusError } from './geometPages.ts';
import { buildBrowserExport, downloadExport } from './browserExport.ts';
import { createClimateSource } from './climate.ts';
import {
  ANNUAL_RECORDS_ON_DESKTOP,
  createHydrometricSource,
  UNIT_VALUES_NOT_IN_HYDAT,
} from './hydrometric.ts';
import { LOCAL_HYDAT_EXPORT_REFUSAL } from './refusals.ts';

const EXPORTED_RECORD_TYPES = ['dailyMeans', 'unitValues', 'monthlyMeans'];

// The checks of the browser export, in their order; the first that fails gives its text.
function exportRefusal(request: DataRequest): string | null {
  const recordType = request.recordType ?? 'dailyMeans';
  if (recordType === 'annualPeaks' || recordType === 'annualStatistics') return ANNUAL_RECORDS_ON_DESKTOP;
  if (!EXPORTED_RECORD_TYPES.includes(recordType)) return `Unsupported record type ${String(recordType)}`;
  if (request.source === 'hydat') {
    return recordType === 'unitValues'
      ? UNIT_VALUES_NOT_IN_HYDAT
      : LOCAL_HYDAT_EXPORT_REFUSAL;
  }
  return null;
}

export const STATION_SOURCE = 'ECCC GeoMet';
export const CLIMATE_SOURCE = 'ECCC GeoMet climate-stations';

interface Loaded<T> {
  list: T[];
  loadedAt: string;
}

export interface WebOnlyContext {
  endpoints: WebOnlyEndpoints;
  fetch: Fetcher;
  now: () => Date;
}

const status = (loaded: Loaded<unknown> | null, source: string): CatalogStatus => ({
  stationCount: loaded?.list.length ?? 0,
  lastUpdated: loaded?.loadedAt ?? null,
  source,
  stale: (loaded?.list.length ?? 0) === 0,
  notice: null,
});

const span = (firstDate: string | null, lastDate: string | null): DateSpan | null =>
  firstDate !== null && lastDate !== null ? { firstDate, lastDate } : null;

export function createWebOnlyDataSource(context: WebOnlyContext) {
  const base = context.endpoints.geometCollections;
  const catalogUrl = (collection: string) => `${base}/${collection}/items?f=json&limit=10000`;
  const features = (collection: string) =>
    fetchAllFeatures(context.fetch, base, catalogUrl(collection));
  const stamp = () => context.now().toISOString();

  let stations: Loaded<Station> | null = null;
  let climate: Loaded<ClimateStation> | null = null;

  async function loadStations(): Promise<Station[]> {
    if (stations !== null && stations.list.length > 0) return stations.list;
    const list = (await features('hydrometric-stations')).map(stationFromFeature);
    stations = { list, loadedAt: stamp() };
    return list;
  }

  // The stations stay loaded, unlinked, when the SWOB list gets no answer at all; an error
  // status of that list only leaves them unlinked.
  async function loadClimate(): Promise<ClimateStation[]> {
    if (climate !== null && climate.list.length > 0) return climate.list;
    const list = climateStationsFromFeatures(await features('climate-stations'));
    climate = { list, loadedAt: stamp() };
    let swob;
    try {
      swob = await features('swob-stations');
    } catch (failure) {
      if (failure instanceof GeometStatusError) return list;
      throw failure;
    }
    const sets = swobIdentifiers(swob);
    const linked = list.map((station) => ({ ...station, swobLink: swobLinkFor(station, sets) }));
    climate = { list: linked, loadedAt: climate.loadedAt };
    return linked;
  }

  const climateStation = async (stnId: number) =>
    (await loadClimate()).find((station) => station.stnId === stnId) ?? null;
  const hydrometric = createHydrometricSource(context);
  const climateSeries = createClimateSource({ ...context, findStation: climateStation });

  async function exportData(path: string, request: DataRequest): Promise<ExportResult> {
    const refusal = exportRefusal(request);
    if (refusal !== null) throw new Error(refusal);
    const series = await hydrometric.querySeries(request);
    const built = await buildBrowserExport(context.endpoints, path, request, series, context.now());
    downloadExport(built);
    return built.result;
  }

  return {
    exportData,
    ...hydrometric,
    ...climateSeries,
    catalogStatus: async () => status(stations, STATION_SOURCE),
    async refreshStationCatalog(): Promise<CatalogStatus> {
      await loadStations();
      return { ...status(stations, STATION_SOURCE), stale: false };
    },
    listStations: async (query: StationFilter) => filterStations(await loadStations(), query),

    climateCatalogStatus: async () => status(climate, CLIMATE_SOURCE),
    async refreshClimateCatalog(): Promise<CatalogStatus> {
      climate = null;
      await loadClimate();
      return { ...status(climate, CLIMATE_SOURCE), stale: false };
    },
    listClimateStations: async (query: ClimateStationFilter) =>
      filterClimateStations(await loadClimate(), query, context.now()),
    async climateStationCoverage(stnId: number): Promise<ClimateStationCoverage> {
      const station = await climateStation(stnId);
      return {
        stnId,
        climateIdentifier: station?.climateIdentifier ?? null,
        daily: station ? span(station.dailyFirstDate, station.dailyLastDate) : null,
        hourly: station ? span(station.hourlyFirstDate, station.hourlyLastDate) : null,
      };
    },
  };
}

export type WebOnlyDataSource = ReturnType<typeof createWebOnlyDataSource>;
