import { describe, expect, it } from 'vitest';
import type { StationFilters } from '../../lib/pageTypes.ts';
import { NULLABLE_STATION_FIELDS, type NullableStationField } from '../../lib/stationFields.ts';
import type { Station } from '../../lib/types.ts';
import { hiddenMatches } from './hiddenMatches.ts';
import { activeFilterCount, buildSearchIndex, filterButtonLabel, listedStations, normalizeQuery } from './stationMatch.ts';

// Every field that may be null is, so that a new one needs no line here.
const noValues = Object.fromEntries(NULLABLE_STATION_FIELDS.map((field) => [field, null])) as Record<
  NullableStationField,
  null
>;

const station = (stationNumber: string, name = `STATION ${stationNumber}`, extra: Partial<Station> = {}): Station => ({
  ...noValues,
  stationNumber,
  name,
  province: 'BC',
  status: 'Active',
  realTime: false,
  rhbn: false,
  longitude: -115,
  latitude: 51,
  ...extra,
});

const list = (stations: Station[], text: string, recentIds: string[] = [], boundaryLoaded = false) =>
  listedStations(buildSearchIndex(stations), { query: normalizeQuery(text), recentIds, boundaryLoaded }).map(
    (s) => s.stationNumber,
  );

describe('listedStations', () => {
  const numbers = [station('A05BH004'), station('05BH0040'), station('05BH004')];
  const bow = [
    station('05BB002', 'LITTLE BOW RIVER'),
    station('05BB009', 'BOW RIVER AT BANFF'),
    station('05BB001', 'BOW RIVER NEAR X'),
  ];
  const ab = [
    station('01AA001', 'PLAIN', { province: 'AB' }),
    station('09ZZ001', 'CRAB CREEK'),
    station('08AB001', 'PLAIN'),
  ];
  const many = Array.from({ length: 25 }, (_, i) => station(`07XX${String(i).padStart(3, '0')}`));
  it.each([
    ['number equal, prefix, contained', numbers, '05bh004', ['05BH004', '05BH0040', 'A05BH004']],
    ['name prefix before name contained, ties by number', bow, 'bow', ['05BB001', '05BB009', '05BB002']],
    ['province last behind number and name matches', ab, 'ab', ['08AB001', '09ZZ001', '01AA001']],
    ['all words, scored 6, by number', bow, 'bow banff', ['05BB009']],
    ['trimmed and lower-cased', bow, '  Bow  ', ['05BB001', '05BB009', '05BB002']],
    ['at most ten', many, '07xx', many.slice(0, 10).map((s) => s.stationNumber)],
    ['collation: 10 before 9', [station('9'), station('10')], 'station', ['10', '9']],
    ['contributor text matches', [station('51442', 'X', { contributor: 'WMO 71123' })], 'wmo 71', ['51442']],
    ['no match', bow, 'zzz', []],
  ])('%s', (_name, stations, query, expected) => {
    expect(list(stations, query)).toEqual(expected);
  });

  it.each([
    ['recents in order, unknown skipped', ['a', 'b', 'c'], false, ['a', 'c']],
    ['a boundary lists by number instead', ['c'], true, ['a', 'c']],
  ])('empty query: %s', (_name, recent, boundaryLoaded, expected) => {
    expect(list([station('c'), station('a')], '', recent, boundaryLoaded)).toEqual(expected);
  });
});

describe('filter label', () => {
  it.each([
    [{ provinces: [], activeOnly: true, realTimeOnly: false }, 'Filter stations, 1 active filter'],
    [{ provinces: [], activeOnly: false, realTimeOnly: false }, 'Filter stations'],
    [{ provinces: ['AB', 'BC'], activeOnly: true, realTimeOnly: true }, 'Filter stations, 4 active filters'],
  ])('%j', (filters, expected) => {
    expect(filterButtonLabel(activeFilterCount(filters))).toBe(expected);
  });
});

const defaults: StationFilters = { search: '', provinces: [], activeOnly: true, realTimeOnly: false };

describe('hiddenMatches', () => {
  const discontinued = station('05HD008', undefined, { status: 'Discontinued' });
  const cases: {
    name: string;
    found: Station[];
    query: string;
    filters: StationFilters;
    text: string | null;
    action?: string;
    shown?: Partial<StationFilters>;
  }[] = [
    {
      name: 'an exact number hidden by the Active filter',
      found: [discontinued, station('05HD0080', undefined, { status: 'Discontinued' })],
      query: '05hd008',
      filters: { ...defaults, realTimeOnly: true },
      // The exact match is named; the Real-time filter hides it too.
      text: '05HD008 is hidden by the Active and Real-time filters.',
      action: 'Show without filters',
      shown: { activeOnly: false, realTimeOnly: false, provinces: [] },
    },
    {
      name: 'only the filter that hides it is cleared',
      found: [discontinued],
      query: '05hd008',
      filters: { ...defaults, provinces: ['BC'] },
      text: '05HD008 is hidden by the Active filter.',
      action: 'Show inactive stations',
      shown: { activeOnly: false, provinces: ['BC'] },
    },
    {
      name: 'a province filter',
      found: [station('08MF005'), station('08MF006')],
      query: '08mf',
      filters: { ...defaults, provinces: ['AB'] },
      text: 'Matching stations are hidden by the province filter.',
      action: 'Show all provinces',
      shown: { provinces: [], activeOnly: true },
    },
    { name: 'matches no filter hides', found: [station('05HD008')], query: '05hd008', filters: defaults, text: null },
    { name: 'no matches at all', found: [], query: 'zz', filters: defaults, text: null },
  ];
  for (const c of cases) {
    it(c.name, () => {
      const result = hiddenMatches(buildSearchIndex(c.found), c.query, c.filters);
      expect(result?.text ?? null).toBe(c.text);
      if (c.action) expect(result?.action).toBe(c.action);
      if (c.shown) expect(result?.shown).toMatchObject(c.shown);
    });
  }
});
