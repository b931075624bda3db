import { describe, expect, it } from 'vitest';
import { climateStationsToStations, climateStationToStation, hasSwobIdentifier } from './climate.ts';
import { NULLABLE_STATION_FIELDS } from './stationFields.ts';
import type { ClimateStation } from './types.ts';

function record(overrides: Partial<ClimateStation>): ClimateStation {
  return {
    stnId: 51442,
    climateIdentifier: null,
    wmoIdentifier: null,
    tcIdentifier: null,
    name: null,
    provinceCode: null,
    provinceName: null,
    country: null,
    timezone: null,
    elevation: null,
    stationType: null,
    operatorName: null,
    firstDate: null,
    lastDate: null,
    dailyFirstDate: null,
    dailyLastDate: null,
    hourlyFirstDate: null,
    hourlyLastDate: null,
    hasHourlyData: null,
    hasNormalsData: null,
    hasMonthlySummary: null,
    longitude: -114.01,
    latitude: 51.11,
    swobLink: null,
    ...overrides,
  };
}

describe('climate stations on the map', () => {
  it('maps a fully described station', () => {
    const station = climateStationToStation(
      record({
        name: 'CALGARY INTL A',
        climateIdentifier: '3031093',
        wmoIdentifier: '71877',
        tcIdentifier: 'YYC',
        provinceCode: 'AB',
        dailyFirstDate: '2012-07-15',
        swobLink: { kind: 'tc', value: 'YYC' },
      }),
    );
    // A climate station gives no station field that may be null but the contributor.
    expect(station).toEqual({
      ...Object.fromEntries(NULLABLE_STATION_FIELDS.map((field) => [field, null])),
      stationNumber: '51442',
      name: 'CALGARY INTL A',
      province: 'AB',
      status: 'Historical',
      contributor: 'Climate 3031093 · WMO 71877 · TC YYC',
      realTime: true,
      rhbn: false,
      longitude: -114.01,
      latitude: 51.11,
    });
  });

  it('falls back for a sparse station', () => {
    expect(climateStationToStation(record({}))).toMatchObject({
      name: 'Climate station 51442',
      province: '—',
      status: 'Metadata',
      contributor: null,
      realTime: false,
    });
    expect(climateStationToStation(record({ climateIdentifier: '3031093', wmoIdentifier: '' }))).toMatchObject({
      name: '3031093',
      contributor: 'Climate 3031093',
    });
  });

  it('leaves out stations without both coordinates', () => {
    const list = [
      record({ stnId: 1 }),
      record({ stnId: 2, longitude: null }),
      record({ stnId: 3, latitude: null }),
    ];
    expect(climateStationsToStations(list).map((s) => s.stationNumber)).toEqual(['1']);
  });

  it('knows a SWOB identifier by the link or any non-empty identifier', () => {
    expect(hasSwobIdentifier(record({}))).toBe(false);
    expect(hasSwobIdentifier(record({ climateIdentifier: '' }))).toBe(false);
    expect(hasSwobIdentifier(record({ wmoIdentifier: '71877' }))).toBe(true);
    expect(hasSwobIdentifier(record({ swobLink: { kind: 'climate', value: 'x' } }))).toBe(true);
  });
});
