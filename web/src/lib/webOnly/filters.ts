// The catalog filters, applied in memory to the loaded lists; catalog order is kept.
import type { ClimateStation, ClimateStationQuery, Station, StationQuery } from '../types.ts';
import { DAY_MS } from './time.ts';

const DEFAULT_LIMIT = 10000;

// The back end's queries: a key left out or null does not filter.
export type StationFilter = StationQuery;
export type ClimateStationFilter = ClimateStationQuery;

const searchText = (search: string | null | undefined) => (search ?? '').trim().toLowerCase();

const inProvinces = (provinces: string[] | null | undefined, province: string | null) =>
  !provinces || provinces.length === 0 || (province !== null && provinces.includes(province));

function firstEntries<T>(list: T[], keep: (entry: T) => boolean, limit: number | null | undefined): T[] {
  const cap = limit ?? DEFAULT_LIMIT;
  const kept: T[] = [];
  for (const entry of list) {
    if (kept.length >= cap) break;
    if (keep(entry)) kept.push(entry);
  }
  return kept;
}

export function filterStations(stations: Station[], query: StationFilter): Station[] {
  const search = searchText(query.search);
  return firstEntries(
    stations,
    (station) =>
      (search === '' ||
        station.name.toLowerCase().includes(search) ||
        station.stationNumber.toLowerCase().includes(search)) &&
      inProvinces(query.provinces, station.province) &&
      (!query.activeOnly || station.status.toLowerCase() === 'active') &&
      (!query.realTimeOnly || station.realTime),
    query.limit,
  );
}

function matchesClimateSearch(station: ClimateStation, search: string): boolean {
  if (search === '') return true;
  const texts = [
    String(station.stnId),
    station.name,
    station.climateIdentifier,
    station.wmoIdentifier,
    station.tcIdentifier,
  ];
  return texts.some((text) => text !== null && text.toLowerCase().includes(search));
}

export function filterClimateStations(
  stations: ClimateStation[],
  query: ClimateStationFilter,
  now: Date,
): ClimateStation[] {
  const search = searchText(query.search);
  const activeSince = new Date(now.getTime() - 365 * DAY_MS).toISOString().slice(0, 10);
  return firstEntries(
    stations,
    (station) =>
      matchesClimateSearch(station, search) &&
      inProvinces(query.provinces, station.provinceCode) &&
      (!query.activeOnly ||
        (station.lastDate !== null && station.lastDate.slice(0, 10) >= activeSince)) &&
      (!query.hasDailyData || station.dailyFirstDate !== null) &&
      (!query.hasHourlyData || station.hasHourlyData === true || station.hourlyFirstDate !== null) &&
      (!query.recentOnly || station.swobLink !== null),
    query.limit,
  );
}
