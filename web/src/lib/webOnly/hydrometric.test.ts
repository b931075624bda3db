import { describe, expect, it } from 'vitest';
import type { DataRequest } from '../types.ts';
import { ANNUAL_RECORDS_ON_DESKTOP, createHydrometricSource, UNIT_VALUES_NOT_IN_HYDAT } from './hydrometric.ts';
import { type Answer, answeringFetch, page } from './testFetch.ts';

const BASE = 'https://geo.test/collections';
const WO = 'https://wo.test/csv';
const NOW = new Date('2026-12-16T15:00:00.000Z');

const daily = (date: string, discharge: number) => ({ geometry: null, properties: { DATE: date, DISCHARGE: discharge, LEVEL: 1, DISCHARGE_SYMBOL_EN: 'B' } });
const dailyUrl = (range: string, rest = '') =>
  `${BASE}/hydrometric-daily-mean/items?f=json&limit=10000&STATION_NUMBER=05BB001&datetime=${encodeURIComponent(range)}${rest}`;
const woUrl = (params: string[], start: string, end: string) =>
  `${WO}?${new URLSearchParams([['stations[]', '05BB001'], ...params.map((p) => ['parameters[]', p]), ['start_date', `${start} 00:00:00`], ['end_date', `${end} 23:59:59`]]).toString()}`;

function source(answers: Record<string, Answer | Error>) {
  const fetch = answeringFetch(answers);
  const data = createHydrometricSource({
    endpoints: { geometCollections: BASE, waterOfficeCsv: WO },
    fetch: fetch.fetcher,
    now: () => NOW,
  });
  return { data, requested: fetch.requested };
}

const request = (changes: Partial<DataRequest>): DataRequest => ({
  stationNumbers: ['05BB001'],
  startDate: '1990-01-01',
  endDate: '2026-12-10',
  variables: ['discharge'],
  source: 'auto',
  recordType: 'dailyMeans',
  ...changes,
});

const only = <T>(list: T[]): T => {
  expect(list).toHaveLength(1);
  return list[0] as T;
};

const HEADER = 'ID,Date,Parameter,Value,Qualifier,Symbol,Approval';

describe('hydrometric daily means', () => {
  // Two pages: more than the service's 10000 items per page, all kept.
  const firstPage = Array.from({ length: 10000 }, (_, i) => daily(new Date(Date.UTC(1990, 0, 1) + i * 86_400_000).toISOString().slice(0, 10), i));
  const range = '1990-01-01/2026-12-10';
  const answers = {
    [dailyUrl(range)]: { body: page(firstPage, dailyUrl(range, '&offset=10000')) },
    [dailyUrl(range, '&offset=10000')]: { body: page([daily('2017-05-19', 7)]) },
    [woUrl(['3', '6'], '1990-01-01', '2026-12-10')]: { body: `${HEADER}\n05BB001,2017-05-19,6,99,,,\n05BB001,2026-12-09,6,42,,E,\n` },
  };

  it('arrives whole over several pages and is topped up with Water Office dates it lacks', async () => {
    const { data } = source(answers);
    const series = only(await data.querySeries(request({})));
    expect(series.points).toHaveLength(10002);
    expect(series.source).toBe('ECCC GeoMet + ECCC Water Office provisional daily mean');
    expect(series.points.find((p) => p.timestamp === '2017-05-19T00:00:00Z')?.discharge).toBe(7);
    expect(series.points.at(-1)).toMatchObject({ timestamp: '2026-12-09T00:00:00Z', discharge: 42, provisional: true });
    expect(series.points.slice(0, 1)).toMatchObject([{ level: null, dischargeSymbol: 'B', source: 'ECCC GeoMet HYDAT daily mean' }]);
  });

  it('source "hydat" reads GeoMet without a top-up, and the cache hands out copies', async () => {
    const { data, requested } = source(answers);
    const first = only(await data.querySeries(request({ source: 'hydat', variables: ['level'] })));
    expect(first.source).toBe('ECCC GeoMet');
    only(first.points.slice(0, 1)).level = -1;
    const second = only(await data.querySeries(request({ source: 'hydat', variables: ['level'] })));
    expect(second.points.slice(0, 1)).toMatchObject([{ level: 1, discharge: null }]);
    expect(requested).toHaveLength(2);
  });

  it('a Water Office failure is ignored when GeoMet gave points, and fails the station otherwise', async () => {
    const empty = { [dailyUrl('2026-01-01/2026-01-02')]: { body: page([]) }, [woUrl(['3', '6'], '2026-01-01', '2026-01-02')]: { status: 502, body: '' } };
    const { data } = source(empty);
    await expect(data.querySeries(request({ startDate: '2026-01-01', endDate: '2026-01-02' }))).rejects.toThrow('Water Office returned 502');
  });
});

describe('the other record types', () => {
  it('unit values over 65 days take three windows', async () => {
    const { data, requested } = source({
      [woUrl(['46', '47'], '2026-01-01', '2026-01-31')]: { body: `${HEADER}\n05BB001,2026-01-31T23:00:00-07:00,47,5,,,\n` },
      [woUrl(['46', '47'], '2026-02-01', '2026-03-03')]: { body: `${HEADER}\n` },
      [woUrl(['46', '47'], '2026-03-04', '2026-03-06')]: { body: `${HEADER}\n05BB001,2026-03-05T00:00:00-07:00,47,6,,,\n` },
    });
    const series = only(await data.querySeries(request({ recordType: 'unitValues', startDate: '2026-01-01', endDate: '2026-03-06' })));
    expect(requested).toHaveLength(3);
    expect(series.points.map((p) => p.discharge)).toEqual([5, 6]);
    expect(series.source).toBe('ECCC Water Office provisional unit value');
  });

  it('monthly means keep the months inside the range with a value', async () => {
    const url = `${BASE}/hydrometric-monthly-mean/items?f=json&limit=10000&STATION_NUMBER=05BB001&datetime=2020-02-01%2F2020-03-31&sortby=DATE`;
    const { data } = source({
      [url]: { body: page([
        { properties: { DATE: '2020-01', MONTHLY_MEAN_DISCHARGE: 1 } },
        { properties: { DATE: '2020-02', MONTHLY_MEAN_DISCHARGE: 2, MONTHLY_MEAN_LEVEL: 3 } },
        { properties: { DATE: '2020-03' } },
        { properties: { MONTHLY_MEAN_DISCHARGE: 4 } },
      ]) },
    });
    const series = only(await data.querySeries(request({ recordType: 'monthlyMeans', startDate: '2020-02-01', endDate: '2020-03-31', variables: ['discharge', 'level'] })));
    expect(series.points).toEqual([
      { timestamp: '2020-02-01T00:00:00Z', localTimestamp: null, level: 3, discharge: 2, levelSymbol: null, dischargeSymbol: null, provisional: false, source: 'ECCC GeoMet HYDAT monthly mean' },
    ]);
  });

  const refusals: [Partial<DataRequest>, string][] = [
    [{ recordType: 'unitValues', source: 'hydat' }, UNIT_VALUES_NOT_IN_HYDAT],
    [{ recordType: 'annualPeaks' }, ANNUAL_RECORDS_ON_DESKTOP],
    [{ recordType: 'annualStatistics' }, ANNUAL_RECORDS_ON_DESKTOP],
    [{ recordType: 'hourly' as DataRequest['recordType'] }, 'Unsupported record type hourly'],
  ];
  it.each(refusals)('%j fails with its text and fetches nothing', async (changes, message) => {
    const { data, requested } = source({});
    await expect(data.querySeries(request(changes))).rejects.toThrow(message);
    expect(requested).toEqual([]);
  });
});

describe('the hydrometric preview', () => {
  const realtimeUrl = `${BASE}/hydrometric-realtime/items?f=json&limit=10000&STATION_NUMBER=05BB001&datetime=2026-12-13T15%3A00%3A00.000Z%2F..`;
  const rt = (dateTime: string, local: string, discharge: number | null) => ({ properties: { DATETIME: dateTime, DATETIME_LST: local, DISCHARGE: discharge } });

  it('hourly gives the real-time values in the service order', async () => {
    const { data } = source({ [realtimeUrl]: { body: page([rt('2026-12-16T00:00:00Z', '2026-12-15T17:00:00-07:00', 3)]) } });
    const preview = await data.stationPreview('05BB001', 3, 'hourly');
    expect(preview.retrievedAt).toBe('2026-12-16T15:00:00.000Z');
    expect(preview.points).toMatchObject([{ timestamp: '2026-12-16T00:00:00Z', discharge: 3, provisional: true, source: 'ECCC GeoMet real-time' }]);
  });

  it('daily falls back on real-time values averaged per local day', async () => {
    const { data } = source({
      [dailyUrl('2026-12-13/2026-12-16')]: { body: page([]) },
      [realtimeUrl]: { body: page([
        rt('2026-12-16T01:00:00Z', '2026-12-15T18:00:00-07:00', 2),
        rt('2026-12-16T02:00:00Z', '2026-12-15T19:00:00-07:00', 4),
        rt('2026-12-14T02:00:00Z', '2026-12-13T19:00:00-07:00', null),
      ]) },
    });
    const preview = await data.stationPreview('05BB001', 3, 'daily');
    expect(preview.points).toEqual([
      { timestamp: '2026-12-15T12:00:00Z', localTimestamp: '2026-12-15T12:00:00', level: null, discharge: 3, levelSymbol: null, dischargeSymbol: null, provisional: true, source: 'ECCC GeoMet real-time (daily mean)' },
    ]);
  });
});
