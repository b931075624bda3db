import { describe, expect, it } from 'vitest';
import type { ClimateStation } from '../types.ts';
import {
  climateStationFromFeature,
  climateStationsFromFeatures,
  normaliseIdentifier,
  stationFromFeature,
  swobIdentifiers,
  swobLinkFor,
} from './catalogs.ts';

const point = (properties: Record<string, unknown>) => ({
  geometry: { coordinates: [-114.5, 51.2] },
  properties,
});

describe('the hydrometric field map', () => {
  it('maps every field', () => {
    expect(
      stationFromFeature(
        point({
          STATION_NUMBER: '05BB001',
          STATION_NAME: 'BOW RIVER AT BANFF',
          PROV_TERR_STATE_LOC: 'AB',
          STATUS_EN: 'Active',
          CONTRIBUTOR_EN: 'WSC',
          VERTICAL_DATUM: 'GSC',
          REAL_TIME: 1,
          RHBN: 0,
          DRAINAGE_AREA_GROSS: 2210,
          DRAINAGE_AREA_EFFECT: 2100,
        }),
      ),
    ).toEqual({
      stationNumber: '05BB001',
      name: 'BOW RIVER AT BANFF',
      province: 'AB',
      status: 'Active',
      contributor: 'WSC',
      verticalDatum: 'GSC',
      realTime: true,
      rhbn: false,
      drainageAreaGross: 2210,
      drainageAreaEffective: 2100,
      longitude: -114.5,
      latitude: 51.2,
    });
  });

  const flags: [unknown, boolean][] = [[0, false], [1, true], [undefined, true], [null, true], ['0', true]];
  it.each(flags)('REAL_TIME %j reads as %s', (value, expected) => {
    expect(stationFromFeature(point({ REAL_TIME: value })).realTime).toBe(expected);
  });

  it('a feature without geometry fails', () => {
    expect(() => stationFromFeature({ geometry: null, properties: {} })).toThrow();
  });
});

describe('the climate field map', () => {
  it('maps every field with its value kind', () => {
    expect(
      climateStationFromFeature(
        point({
          STN_ID: '51442',
          CLIMATE_IDENTIFIER: '3031093',
          WMO_IDENTIFIER: 71877,
          TC_IDENTIFIER: ' YYC',
          STATION_NAME: 'CALGARY INTL A',
          PROVINCE_CODE: 'AB',
          ENG_PROV_NAME: 'ALBERTA',
          COUNTRY: 'CAN',
          TIMEZONE: 'MST',
          ELEVATION: '1084.1',
          STATION_TYPE: 'Climate-Auto',
          ENG_STN_OPERATOR_NAME: '',
          FIRST_DATE: '2012-07-10 00:00:00',
          LAST_DATE: '2026-12-15 00:00:00',
          DLY_FIRST_DATE: '2012-07-10',
          DLY_LAST_DATE: '2026-12-15',
          HLY_FIRST_DATE: null,
          HAS_HOURLY_DATA: 'Y',
          HAS_NORMALS_DATA: 'N',
          HAS_MONTHLY_SUMMARY: 2,
        }),
      ),
    ).toEqual({
      stnId: 51442,
      climateIdentifier: '3031093',
      wmoIdentifier: '71877',
      tcIdentifier: ' YYC',
      name: 'CALGARY INTL A',
      provinceCode: 'AB',
      provinceName: 'ALBERTA',
      country: 'CAN',
      timezone: 'MST',
      elevation: 1084.1,
      stationType: 'Climate-Auto',
      operatorName: null,
      firstDate: '2012-07-10 00:00:00',
      lastDate: '2026-12-15 00:00:00',
      dailyFirstDate: '2012-07-10',
      dailyLastDate: '2026-12-15',
      hourlyFirstDate: null,
      hourlyLastDate: null,
      hasHourlyData: true,
      hasNormalsData: false,
      hasMonthlySummary: true,
      latitude: 51.2,
      longitude: -114.5,
      swobLink: null,
    });
  });

  const flags: [unknown, boolean | null][] = [
    [undefined, null], [null, null], [true, true], [false, false], [0, false], [3, true],
    ['Y', true], ['yes', true], ['true', true], ['1', true], ['y', false], ['YES', false], ['N', false],
  ];
  it.each(flags)('the flag %j reads as %s', (value, expected) => {
    expect(climateStationFromFeature(point({ STN_ID: 1, HAS_HOURLY_DATA: value })).hasHourlyData).toBe(expected);
  });

  const numbers: [unknown, number | null][] = [['12.5', 12.5], [7, 7], ['', null], ['abc', null], [undefined, null], ['Infinity', null]];
  it.each(numbers)('the number %j reads as %s', (value, expected) => {
    expect(climateStationFromFeature(point({ STN_ID: 1, ELEVATION: value })).elevation).toBe(expected);
  });

  it('prefers PROV_STATE_TERR_CODE and drops stations without a positive STN_ID', () => {
    const list = climateStationsFromFeatures([
      point({ STN_ID: 5, PROV_STATE_TERR_CODE: 'BC', PROVINCE_CODE: 'AB' }),
      point({ STN_ID: 0 }),
      point({ STN_ID: '' }),
      point({ STN_ID: -3 }),
    ]);
    expect(list.map((s) => [s.stnId, s.provinceCode])).toEqual([[5, 'BC']]);
  });
});

describe('SWOB linking', () => {
  const normalised: [string, string][] = [[' 0071877 ', '71877'], ['000', '000'], ['3031093', '3031093'], ['0a', 'a']];
  it.each(normalised)('%j normalises to %j', (value, expected) => {
    expect(normaliseIdentifier(value)).toBe(expected);
  });

  const sets = swobIdentifiers([
    { properties: { msc_id: '03031093', wmo_id: 71877, iata_id: 'cyyc' } },
    { properties: { msc_id: null, wmo_id: '0071123', iata_id: 'ZXY' } },
  ]);

  it('builds the three sets', () => {
    expect([...sets.msc]).toEqual(['3031093']);
    expect([...sets.wmo]).toEqual(['71877', '71123']);
    expect([...sets.iata]).toEqual(['CYYC', 'YYC', 'ZXY']);
  });

  const station = (ids: Partial<ClimateStation>) =>
    ({ climateIdentifier: null, wmoIdentifier: null, tcIdentifier: null, ...ids }) as ClimateStation;
  const links: [string, Partial<ClimateStation>, unknown][] = [
    ['the climate identifier first', { climateIdentifier: '3031093', wmoIdentifier: '71877' }, { kind: 'climate', value: '3031093' }],
    ['a WMO identifier with leading zeros', { wmoIdentifier: '071123' }, { kind: 'wmo', value: '071123' }],
    ['a TC identifier upper-cased', { tcIdentifier: 'yyc' }, { kind: 'tc', value: 'yyc' }],
    ['a four-character TC identifier', { tcIdentifier: 'CYYC' }, { kind: 'tc', value: 'CYYC' }],
    ['no match', { climateIdentifier: '1', wmoIdentifier: '2', tcIdentifier: 'ABC' }, null],
  ];
  it.each(links)('links by %s', (_name, ids, expected) => {
    expect(swobLinkFor(station(ids), sets)).toEqual(expected);
  });
});
