// The search palette's matching and ranking: one prepared text per station, a substring test per
// query word, and a score that ranks only the matches.
import { countText } from '../../lib/counts.ts';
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

interface LoweredFields {
  number: string;
  name: string;
  province: string;
}

const lowered = (station: Station): LoweredFields => ({
  number: station.stationNumber.toLowerCase(),
  name: station.name.toLowerCase(),
  province: station.province.toLowerCase(),
});

// Lower is better; the whole query is compared, not its words.
export function stationMatchScore(station: Station, query: string): number {
  return loweredScore(lowered(station), query);
}

function loweredScore({ number, name, province }: LoweredFields, query: string): number {
  if (number === query) return 0;
  if (number.startsWith(query)) return 1;
  if (number.includes(query)) return 2;
  if (name.startsWith(query)) return 3;
  if (name.includes(query)) return 4;
  if (province === query) return 5;
  return 6;
}

export interface SearchIndex {
  stations: Station[];
  texts: string[];
  fields: LoweredFields[];
  byNumber: Map<string, Station>;
}

export function buildSearchIndex(stations: Station[]): SearchIndex {
  return {
    stations,
    texts: stations.map(stationSearchText),
    fields: stations.map(lowered),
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
  // Only the best ten are kept, in order: a match that is not better than the tenth costs one
  // comparison, so a query that matches every station is not a full sort.
  const best: { station: Station; score: number }[] = [];
  const before = (a: (typeof best)[number], b: (typeof best)[number]) =>
    a.score - b.score || byStationNumber(a.station, b.station);
  index.texts.forEach((text, i) => {
    if (!words.every((word) => text.includes(word))) return;
    const station = index.stations[i]!;
    const match = { station, score: loweredScore(index.fields[i]!, query) };
    if (best.length === MAX_LISTED && before(match, best[MAX_LISTED - 1]!) >= 0) return;
    let at = best.length;
    while (at > 0 && before(match, best[at - 1]!) < 0) at--;
    best.splice(at, 0, match);
    if (best.length > MAX_LISTED) best.pop();
  });
  return best.map((match) => match.station);
}

export function activeFilterCount(filters: { provinces: string[]; activeOnly: boolean; realTimeOnly: boolean }) {
  return filters.provinces.length + (filters.activeOnly ? 1 : 0) + (filters.realTimeOnly ? 1 : 0);
}

export function filterButtonLabel(count: number): string {
  return count > 0 ? `Filter stations, ${countText(count, 'active filter')}` : 'Filter stations';
}
