// What to say when a search finds nothing under the catalogue filters but the unfiltered
// catalogue has matches: which filters hide them, and the filters without those.
import type { StationFilters } from '../../lib/pageTypes.ts';
import type { Station } from '../../lib/types.ts';
import { listedStations, type SearchIndex } from './stationMatch.ts';

type FilterKey = 'activeOnly' | 'realTimeOnly' | 'provinces';

const FILTERS: { key: FilterKey; name: string; action: string; hides: (s: Station, f: StationFilters) => boolean }[] = [
  {
    key: 'activeOnly',
    name: 'Active',
    action: 'Show inactive stations',
    hides: (station, filters) => filters.activeOnly && station.status.toLowerCase() !== 'active',
  },
  {
    key: 'realTimeOnly',
    name: 'Real-time',
    action: 'Show stations without real-time data',
    hides: (station, filters) => filters.realTimeOnly && !station.realTime,
  },
  {
    key: 'provinces',
    name: 'province',
    action: 'Show all provinces',
    hides: (station, filters) => filters.provinces.length > 0 && !filters.provinces.includes(station.province),
  },
];

export interface HiddenMatches {
  text: string;
  action: string;
  // The filters with the hiding ones cleared; the others are kept.
  shown: StationFilters;
}

const joined = (names: string[]) =>
  names.length === 1 ? names[0]! : `${names.slice(0, -1).join(', ')} and ${names[names.length - 1]}`;

// `unfiltered` indexes the catalogue without filters; null when no match of `query` there is
// hidden by a filter.
export function hiddenMatches(unfiltered: SearchIndex, query: string, filters: StationFilters): HiddenMatches | null {
  const ranked = listedStations(unfiltered, { query, recentIds: [], boundaryLoaded: false });
  const hidden = ranked.filter((station) => FILTERS.some((filter) => filter.hides(station, filters)));
  const first = hidden[0];
  if (first === undefined) return null;
  const exact = first.stationNumber.toLowerCase() === query;
  const considered = exact ? [first] : hidden;
  const hiding = FILTERS.filter((filter) => considered.some((station) => filter.hides(station, filters)));
  const names = hiding.map((filter) => filter.name);
  const by = `the ${joined(names)} filter${names.length === 1 ? '' : 's'}`;
  const what = exact ? `${first.stationNumber} is` : hidden.length === 1 ? '1 matching station is' : 'Matching stations are';
  const shown = { ...filters };
  for (const filter of hiding) {
    if (filter.key === 'provinces') shown.provinces = [];
    else shown[filter.key] = false;
  }
  return {
    text: `${what} hidden by ${by}.`,
    action: hiding.length === 1 ? hiding[0]!.action : 'Show without filters',
    shown,
  };
}
