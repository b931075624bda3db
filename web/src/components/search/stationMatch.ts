// The search palette's matching and ranking: one prepared text per station, a substring test per
// query word, and a score that ranks only the matches.
import type { Station } from '../../lib/types.ts';

export const MAX_LISTED = 10;

const collator = new Intl.Collator();
export const byStationNumber = (a: Station, b: Station) =>
  collator.compare(a.stationNumber, b.stationNumber);

export function normalizeQuery(text: string): string {
  return text.trim().toLowerCase();
}

export function stationSearchText(station: Station): string {
  return [station.stationNumber, station.name, station.province, station.contributor ?? '']
    .join(' ')
    .toLowerCase();
}

// Lower is better; the whole query is compared, not its words.
export function stationMatchScore(station: Station, query: string): number {
  const number = station.stationNumber.toLowerCase();
  const name = station.name.toLowerCase();
  if (number === query) return 0;
  if (number.startsWith(query)) return 1;
  if (number.includes(query)) return 2;
  if (name.startsWith(query)) return 3;
  if (name.includes(query)) return 4;
  if (station.province.toLowerCase() === query) return 5;
  return 6;
}

export interface SearchIndex {
  stations: Station[];
  texts: string[];
  byNumber: Map<string, Station>;
}

export function buildSearchIndex(stations: Station[]): SearchIndex {
  return {
    stations,
    texts: stations.map(stationSearchText),
    byNumber: new Map(stations.map((station) => [station.stationNumber, station])),
  };
}

export interface ListInputs {
  query: string;
  recentIds: string[];
  boundaryLoaded: boolean;
}

export function listedStations(index: SearchIndex, { query, recentIds, boundaryLoaded }: ListInputs) {
  if (query === '') {
    if (boundaryLoaded) return [...index.stations].sort(byStationNumber).slice(0, MAX_LISTED);
    return recentIds
      .map((id) => index.byNumber.get(id))
      .filter((station): station is Station => station !== undefined)
      .slice(0, MAX_LISTED);
  }
  const words = query.split(/\s+/);
  const matches: { station: Station; score: number }[] = [];
  index.texts.forEach((text, i) => {
    if (words.every((word) => text.includes(word))) {
      const station = index.stations[i]!;
      matches.push({ station, score: stationMatchScore(station, query) });
    }
  });
  matches.sort((a, b) => a.score - b.score || byStationNumber(a.station, b.station));
  return matches.slice(0, MAX_LISTED).map((match) => match.station);
}

export function activeFilterCount(filters: { provinces: string[]; activeOnly: boolean; realTimeOnly: boolean }) {
  return filters.provinces.length + (filters.activeOnly ? 1 : 0) + (filters.realTimeOnly ? 1 : 0);
}

export function filterButtonLabel(count: number): string {
  return count > 0 ? `Filter stations, ${count} active filters` : 'Filter stations';
}
