import { describe, expect, it } from 'vitest';
import type { ClimateStation } from '../types.ts';
import { climatePoint, createClimateSource, NO_SWOB_IDENTIFIER, NO_SWOB_OBSERVATIONS, swobCandidates } from './climate.ts';
import { type Answer, answeringFetch, page } from './testFetch.ts';

const BASE = 'https://geo.test/collections';
const NOW = new Date('2026-12-16T15:00:00.000Z');

const station = (changes: Partial<ClimateStation>) =>
  ({ stnId: 51442, climateIdentifier: null, wmoIdentifier: null, tcIdentifier: null, hasHourlyData: null, hourlyFirstDate: null, hourlyLastDate: null, swobLink: null, ...changes }) as ClimateStation;

function source(answers: Record<string, Answer | Error>, stations: ClimateStation[]) {
  const fetch = answeringFetch(answers);
  const data = createClimateSource({
    endpoints: { geometCollections: BASE, waterOfficeCsv: 'https://wo.test/csv' },
    fetch: fetch.fetcher,
    now: () => NOW,
    findStation: async (stnId) => stations.find((s) => s.stnId === stnId) ?? null,
  });
  return { data, requested: fetch.requested };
}

describe('climate points', () => {
  const dates: [Record<string, unknown>, 'daily' | 'hourly', string][] = [
    [{ LOCAL_DATE: '2024-01-05 00:00:00' }, 'daily', '2024-01-05'],
    [{ UTC_DATE: '2024-01-06T07:00:00' }, 'daily', '2024-01-06'],
    [{}, 'daily', '1970-01-01'],
    [{ LOCAL_DATE: '2024-01-05 13:00:00' }, 'hourly', '2024-01-05T13:00:00'],
    [{ LOCAL_DATE: '2024-01-05', LOCAL_HOUR: 7 }, 'hourly', '2024-01-05T07:00:00'],
    [{ LOCAL_DATE: '2024-01-05' }, 'hourly', '2024-01-05T00:00:00'],
  ];
  it.each(dates)('%j (%s) is dated %s', (properties, resolution, expected) => {
    expect(climatePoint(properties, resolution, []).localDate).toBe(expected);
  });

  it('keeps the requested values, every own flag, and nulls the other resolution', () => {
    const point = climatePoint(
      { MEAN_TEMPERATURE: -3.5, MEAN_TEMPERATURE_FLAG: 'E', MAX_TEMPERATURE: 1, MAX_TEMPERATURE_FLAG: 'M', TEMP: 9 },
      'daily',
      ['meanTemp'],
    );
    expect(point).toMatchObject({ meanTemp: -3.5, meanTempFlag: 'E', maxTemp: null, maxTempFlag: 'M', totalRain: null, temp: null, tempFlag: null, source: 'ECCC GeoMet climate-daily' });
    expect(Object.keys(point)).toHaveLength(2 + 2 * (13 + 10));
  });
});

describe('SWOB candidates', () => {
  const cases: [Partial<ClimateStation>, [string, string][]][] = [
    [{}, []],
    [{ swobLink: { kind: 'climate', value: '3031093' }, climateIdentifier: '3031093' }, [['climate', '3031093']]],
    [{ climateIdentifier: '03031093', wmoIdentifier: '071877' }, [['climate', '03031093'], ['climate', '3031093'], ['wmo', '071877'], ['wmo', '71877']]],
    [{ tcIdentifier: 'yyc' }, [['tc', 'yyc'], ['tc', 'CYYC']]],
    [{ tcIdentifier: 'CYYC' }, [['tc', 'CYYC'], ['tc', 'YYC']]],
    [{ tcIdentifier: 'ZZ' }, [['tc', 'ZZ']]],
  ];
  it.each(cases)('%j gives %j', (changes, expected) => {
    expect(swobCandidates(station(changes)).map((c) => [c.kind, c.value])).toEqual(expected);
  });
});

describe('the SWOB preview', () => {
  const swobUrl = (key: string, value: string) =>
    `${BASE}/swob-realtime/items?${new URLSearchParams([['f', 'json'], ['limit', '10000'], ['datetime', '2026-12-14T15:00:00.000Z/..'], ['sortby', '-obs_date_tm'], ['properties', 'obs_date_tm,date_tm-value,stn_nam-value,air_temp,air_temp-uom,air_temp-qa,rel_hum,rel_hum-uom,pcpn_amt_pst1hr,pcpn_amt_pst1hr-uom,snw_dpth,snw_dpth-uom'], [key, value]]).toString()}`;

  it('skips an error status and an empty answer, and sorts the winner oldest first', async () => {
    const { data, requested } = source(
      {
        [swobUrl('clim_id-value', '3031093')]: { status: 500, body: '' },
        [swobUrl('wmo_synop_id-value', '71877')]: { body: page([]) },
        [swobUrl('tc_id-value', 'YYC')]: { body: page([{ properties: { obs_date_tm: '2026-12-16T14:00:00Z', air_temp: -4 } }, { properties: { 'date_tm-value': '2026-12-16T13:00:00Z' } }]) },
      },
      [station({ climateIdentifier: '3031093', wmoIdentifier: '71877', tcIdentifier: 'YYC' })],
    );
    const preview = await data.climateStationPreview(51442, 2);
    expect(requested).toHaveLength(3);
    expect(preview.linkedBy).toEqual({ kind: 'tc', value: 'YYC' });
    expect(preview.points.map((p) => [p.timestamp, p.airTemperature, p.source])).toEqual([
      ['2026-12-16T13:00:00Z', null, 'ECCC GeoMet SWOB real-time'],
      ['2026-12-16T14:00:00Z', -4, 'ECCC GeoMet SWOB real-time'],
    ]);
    expect(preview.warning).toBeNull();
  });

  it('warns without identifiers and without observations', async () => {
    const { data, requested } = source({ [swobUrl('tc_id-value', 'ZZ')]: { body: page([]) } }, [station({}), station({ stnId: 2, tcIdentifier: 'ZZ' })]);
    await expect(data.climateStationPreview(51442, 2)).resolves.toMatchObject({ linkedBy: null, points: [], warning: NO_SWOB_IDENTIFIER });
    expect(requested).toEqual([]);
    await expect(data.climateStationPreview(2, 2)).resolves.toMatchObject({ warning: NO_SWOB_OBSERVATIONS });
  });

  it('an unknown station fails, and no answer at all fails the preview', async () => {
    const { data } = source({ [swobUrl('tc_id-value', 'ZZ')]: new TypeError('Failed to fetch') }, [station({ stnId: 2, tcIdentifier: 'ZZ' })]);
    await expect(data.climateStationPreview(7, 2)).rejects.toThrow('Climate STN_ID 7 was not found');
    await expect(data.climateStationPreview(2, 2)).rejects.toThrow('Failed to fetch');
  });
});

describe('climate series', () => {
  const dailyUrl = (rest = '') => `${BASE}/climate-daily/items?f=json&limit=10000&datetime=2024-01-01%2F2024-12-31&STN_ID=51442&sortby=LOCAL_DATE${rest}`;

  it('follows every page, station by station, and skips a station without hourly data', async () => {
    const { data, requested } = source(
      {
        [dailyUrl()]: { body: page([{ properties: { LOCAL_DATE: '2024-01-01', MEAN_TEMPERATURE: 1 } }], dailyUrl('&offset=1')) },
        [dailyUrl('&offset=1')]: { body: page([{ properties: { LOCAL_DATE: '2024-01-02', MEAN_TEMPERATURE: 2 } }]) },
      },
      [station({ climateIdentifier: '3031093' })],
    );
    const series = await data.queryClimateSeries({ stnIds: [51442], startDate: '2024-01-01', endDate: '2024-12-31', resolution: 'daily', variables: ['meanTemp'] });
    expect(series).toHaveLength(1);
    expect(series[0]).toMatchObject({ stnId: 51442, climateIdentifier: '3031093', source: 'ECCC GeoMet climate-daily' });
    expect(series[0]?.points.map((p) => p.meanTemp)).toEqual([1, 2]);
    expect(requested).toHaveLength(2);
    const hourly = await data.queryClimateSeries({ stnIds: [51442, 99], startDate: '2024-01-01', endDate: '2024-12-31', resolution: 'hourly', variables: ['temp'] });
    expect(hourly).toEqual([]);
    expect(requested).toHaveLength(2);
  });
});
