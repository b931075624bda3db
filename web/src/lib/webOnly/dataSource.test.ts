import { describe, expect, it } from 'vitest';
import type { DataRequest } from '../types.ts';
import { createWebOnlyDataSource } from './dataSource.ts';
import { type Answer, answeringFetch, page } from './testFetch.ts';

const BASE = 'https://geo.test/collections';
const url = (collection: string, rest = '') => `${BASE}/${collection}/items?f=json&limit=10000${rest}`;
const NOW = new Date('2026-12-16T15:00:00.000Z');

const hydro = (n: string, province = 'AB') => ({
  geometry: { type: 'Point', coordinates: [-114, 51] },
  properties: { STATION_NUMBER: n, STATION_NAME: `Station ${n}`, PROV_TERR_STATE_LOC: province, STATUS_EN: 'Active' },
});
const climate = (stnId: number, climateIdentifier: string) => ({
  geometry: { type: 'Point', coordinates: [-114, 51] },
  properties: { STN_ID: stnId, CLIMATE_IDENTIFIER: climateIdentifier, DLY_FIRST_DATE: '2000-01-01', DLY_LAST_DATE: '2026-12-01' },
});

function source(answers: Record<string, Answer | Error>) {
  const fetch = answeringFetch(answers);
  const data = createWebOnlyDataSource({
    endpoints: { geometCollections: BASE, waterOfficeCsv: 'https://wo.test/csv' },
    fetch: fetch.fetcher,
    now: () => NOW,
  });
  return { data, requested: fetch.requested };
}

const climateAnswers = (swob: Answer | Error): Record<string, Answer | Error> => ({
  [url('climate-stations')]: { body: page([climate(1, '3031093'), climate(0, 'x')], url('climate-stations', '&offset=2')) },
  [url('climate-stations', '&offset=2')]: { body: page([climate(2, '1100120')]) },
  [url('swob-stations')]: swob,
});

describe('the hydrometric catalog', () => {
  it('loads every page once and filters in memory', async () => {
    const { data, requested } = source({
      [url('hydrometric-stations')]: { body: page([hydro('05BB001')], url('hydrometric-stations', '&offset=1')) },
      [url('hydrometric-stations', '&offset=1')]: { body: page([hydro('08MF005', 'BC')]) },
    });
    await expect(data.catalogStatus()).resolves.toEqual({
      stationCount: 0,
      lastUpdated: null,
      source: 'ECCC GeoMet',
      stale: true,
      notice: null,
    });
    expect(requested).toEqual([]);
    await expect(data.refreshStationCatalog()).resolves.toEqual({
      stationCount: 2,
      lastUpdated: '2026-12-16T15:00:00.000Z',
      source: 'ECCC GeoMet',
      stale: false,
      notice: null,
    });
    const listed = await data.listStations({ provinces: ['BC'] });
    expect(listed.map((s) => s.stationNumber)).toEqual(['08MF005']);
    await data.refreshStationCatalog();
    expect(requested).toHaveLength(2);
  });

  it('a failed load leaves the catalog empty, and the next call tries again', async () => {
    const { data, requested } = source({ [url('hydrometric-stations')]: { status: 500, body: '' } });
    await expect(data.listStations({})).rejects.toThrow('GeoMet returned 500');
    await expect(data.catalogStatus()).resolves.toMatchObject({ stationCount: 0, stale: true });
    await expect(data.refreshStationCatalog()).rejects.toThrow('GeoMet returned 500');
    expect(requested).toHaveLength(2);
  });

  it('a feature without geometry fails the load', async () => {
    const { data } = source({ [url('hydrometric-stations')]: { body: page([{ properties: {} }]) } });
    await expect(data.refreshStationCatalog()).rejects.toThrow();
    await expect(data.catalogStatus()).resolves.toMatchObject({ stationCount: 0 });
  });
});

describe('the climate catalog', () => {
  it('loads every page, drops STN_ID 0 and links SWOB stations', async () => {
    const { data } = source(climateAnswers({ body: page([{ properties: { msc_id: '3031093' } }]) }));
    await expect(data.refreshClimateCatalog()).resolves.toEqual({
      stationCount: 2,
      lastUpdated: '2026-12-16T15:00:00.000Z',
      source: 'ECCC GeoMet climate-stations',
      stale: false,
      notice: null,
    });
    const recent = await data.listClimateStations({ recentOnly: true });
    expect(recent.map((s) => [s.stnId, s.swobLink])).toEqual([[1, { kind: 'climate', value: '3031093' }]]);
  });

  it('an error status of the SWOB list leaves the stations unlinked', async () => {
    const { data } = source(climateAnswers({ status: 503, body: '' }));
    await expect(data.refreshClimateCatalog()).resolves.toMatchObject({ stationCount: 2 });
    expect((await data.listClimateStations({})).every((s) => s.swobLink === null)).toBe(true);
  });

  it('no answer from the SWOB list fails the load but keeps the stations, unlinked', async () => {
    const { data } = source(climateAnswers(new TypeError('Failed to fetch')));
    await expect(data.refreshClimateCatalog()).rejects.toThrow('Failed to fetch');
    await expect(data.climateCatalogStatus()).resolves.toMatchObject({ stationCount: 2, stale: false });
  });

  it('the refresh loads anew while a listing reuses the loaded list', async () => {
    const { data, requested } = source(climateAnswers({ body: page([]) }));
    await data.listClimateStations({});
    await data.listClimateStations({});
    expect(requested).toHaveLength(3);
    await data.refreshClimateCatalog();
    expect(requested).toHaveLength(6);
  });

  it('coverage comes from the loaded list', async () => {
    const { data } = source(climateAnswers({ body: page([]) }));
    await expect(data.climateStationCoverage(1)).resolves.toEqual({
      stnId: 1,
      climateIdentifier: '3031093',
      daily: { firstDate: '2000-01-01', lastDate: '2026-12-01' },
      hourly: null,
    });
    await expect(data.climateStationCoverage(99)).resolves.toEqual({ stnId: 99, climateIdentifier: null, daily: null, hourly: null });
  });
});

describe('the browser export checks', () => {
  const base = { stationNumbers: ['05BB001'], startDate: '2024-01-01', endDate: '2024-01-31', variables: ['discharge'] };
  const cases: [string, string, string][] = [
    ['annualPeaks', 'auto', 'Annual peaks and statistics export in the Veltrane desktop app.'],
    ['annualStatistics', 'hydat', 'Annual peaks and statistics export in the Veltrane desktop app.'],
    ['hourly', 'hydat', 'Unsupported record type hourly'],
    ['unitValues', 'hydat', 'Unit values come from Water Office, not the HYDAT archive. Choose Auto or GeoMet.'],
    ['dailyMeans', 'hydat', 'Local HYDAT export requires the Veltrane desktop app.'],
    ['monthlyMeans', 'hydat', 'Local HYDAT export requires the Veltrane desktop app.'],
  ];
  it.each(cases)('%s from %s fails with its text before any request', async (recordType, preference, message) => {
    const { data, requested } = source({});
    const request = { ...base, recordType, source: preference } as DataRequest;
    await expect(data.exportData('out.csv', request)).rejects.toThrow(message);
    expect(requested).toEqual([]);
  });
});
