import { describe, expect, it } from 'vitest';
import type { ClimateStation, Station } from '../types.ts';
import { type ClimateStationFilter, filterClimateStations, filterStations, type StationFilter } from './filters.ts';

const station = (stationNumber: string, name: string, province: string, status: string, realTime: boolean) =>
  ({ stationNumber, name, province, status, realTime }) as Station;

const stations = [
  station('05BB001', 'Bow River at Banff', 'AB', 'Active', true),
  station('08MF005', 'Fraser River at Hope', 'BC', 'ACTIVE', false),
  station('05AA008', 'Crowsnest River', 'AB', 'Discontinued', false),
];

describe('the hydrometric filters', () => {
  const cases: [string, StationFilter, string[]][] = [
    ['nothing set keeps every station in order', {}, ['05BB001', '08MF005', '05AA008']],
    ['search in the name, trimmed and lower-cased', { search: '  RIVER AT ' }, ['05BB001', '08MF005']],
    ['search in the number', { search: '05a' }, ['05AA008']],
    ['an empty province list passes', { provinces: [] }, ['05BB001', '08MF005', '05AA008']],
    ['provinces listed exactly', { provinces: ['BC'] }, ['08MF005']],
    ['provinces are not lower-cased', { provinces: ['ab'] }, []],
    ['active only, any case', { activeOnly: true }, ['05BB001', '08MF005']],
    ['real time only', { realTimeOnly: true }, ['05BB001']],
    ['the limit keeps the first matches', { provinces: ['AB'], limit: 1 }, ['05BB001']],
  ];
  it.each(cases)('%s', (_name, query, expected) => {
    expect(filterStations(stations, query).map((s) => s.stationNumber)).toEqual(expected);
  });

  it('keeps the first 10000 without a limit', () => {
    const many = Array.from({ length: 10005 }, (_, i) => station(String(i), 'x', 'AB', 'Active', true));
    expect(filterStations(many, {})).toHaveLength(10000);
  });
});

const climate = (stnId: number, ids: Partial<ClimateStation>) =>
  ({
    stnId,
    name: null,
    climateIdentifier: null,
    wmoIdentifier: null,
    tcIdentifier: null,
    provinceCode: null,
    lastDate: null,
    dailyFirstDate: null,
    hourlyFirstDate: null,
    hasHourlyData: null,
    swobLink: null,
    ...ids,
  }) as ClimateStation;

const now = new Date('2026-12-16T12:00:00.000Z');
const climateStations = [
  climate(51442, { name: 'CALGARY INTL A', climateIdentifier: '3031093', provinceCode: 'AB', lastDate: '2026-12-15 00:00:00', dailyFirstDate: '2012-07-10', hasHourlyData: true, swobLink: { kind: 'climate', value: '3031093' } }),
  climate(2205, { name: 'Banff', wmoIdentifier: '71234', provinceCode: 'AB', lastDate: '2025-12-16', hourlyFirstDate: '1990-01-01' }),
  climate(889, { name: 'Hope', tcIdentifier: 'WHO', lastDate: '2025-12-15' }),
];

describe('the climate filters', () => {
  const cases: [string, ClimateStationFilter, number[]][] = [
    ['nothing set', {}, [51442, 2205, 889]],
    ['search in the STN_ID', { search: '220' }, [2205]],
    ['search in the climate identifier', { search: '30310' }, [51442]],
    ['search in the WMO identifier', { search: '7123' }, [2205]],
    ['search in the TC identifier, lower-cased', { search: ' who ' }, [889]],
    ['search in the name', { search: 'calgary' }, [51442]],
    ['provinces need a province code', { provinces: ['AB'] }, [51442, 2205]],
    ['active: last date on or after 365 days ago', { activeOnly: true }, [51442, 2205]],
    ['daily data', { hasDailyData: true }, [51442]],
    ['hourly data by flag or by date', { hasHourlyData: true }, [51442, 2205]],
    ['recent only needs a SWOB link', { recentOnly: true }, [51442]],
    ['the limit', { limit: 2 }, [51442, 2205]],
  ];
  it.each(cases)('%s', (_name, query, expected) => {
    expect(filterClimateStations(climateStations, query, now).map((s) => s.stnId)).toEqual(expected);
  });

  it('active only drops a station without a last date', () => {
    expect(filterClimateStations([climate(1, {})], { activeOnly: true }, now)).toEqual([]);
  });
});
