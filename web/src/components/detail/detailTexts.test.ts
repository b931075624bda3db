import { describe, expect, it } from 'vitest';
import {
  arbitraryDatum,
  climateHistoricalEmpty,
  climateRecentEmpty,
  coverageSpanText,
  dateSpanText,
  historicalEmptyMessage,
  hydroHistoricalEmpty,
  observedAgo,
  recentEmptyMessage,
  swobObservationsUrl,
  waterOfficeRecordUrl,
} from './detailTexts.ts';

const NOW = Date.parse('2024-06-10T12:00:00Z');
const ago = (ms: number) => new Date(NOW - ms).toISOString();

describe('observedAgo', () => {
  it.each([
    ['not a time', 'Observed'],
    [ago(-5 * 60_000), 'Observed just now'],
    [ago(20_000), 'Observed just now'],
    [ago(40_000), 'Observed 1 min ago'],
    [ago(59 * 60_000), 'Observed 59 min ago'],
    [ago(60 * 60_000), 'Observed 1 h ago'],
    [ago(47 * 3_600_000), 'Observed 47 h ago'],
    [ago(48 * 3_600_000), 'Observed 2 d ago'],
    [ago(83 * 3_600_000), 'Observed 3 d ago'],
  ])('%s gives %s', (timestamp, text) => {
    expect(observedAgo(timestamp, NOW)).toBe(text);
  });
});

describe('empty messages', () => {
  it.each([
    ['daily', true, 'Loading recent daily means…'],
    ['hourly', true, 'Loading recent hourly observations…'],
    ['daily', false, 'No daily means in the last 14 days for this station.'],
    ['hourly', false, 'No real-time observations in the last 48 hours for this station.'],
  ] as const)('recent %s, loading %s', (resolution, loading, text) => {
    expect(recentEmptyMessage(resolution, loading)).toBe(text);
  });

  it.each([
    [
      ['discharge', '2024-01-01', '2024-02-01', null, 2022, 'unitValues'],
      "No discharge unit values were found from Water Office for 2024-01-01 through 2024-02-01. That service keeps about 18 months at the station's reporting interval.",
    ],
    [
      ['level', '2024-01-01', '2024-12-31', 'HYDAT', 2022, 'dailyMeans'],
      'No level daily means were found for 2024-01-01 through 2024-12-31. HYDAT is published through 2022. Later years use Water Office provisional daily means (about 60 months) when Auto or GeoMet is selected. This station may not publish that product.',
    ],
    [
      ['level', '2022-01-01', '2022-12-31', 'HYDAT', 2022, 'dailyMeans'],
      'No historical level daily means were found from HYDAT for 2022-01-01 through 2022-12-31.',
    ],
    [
      ['discharge', '2024-01-01', '2024-12-31', null, null, 'annualPeaks'],
      'No historical discharge annual peaks were found from the selected source for 2024-01-01 through 2024-12-31.',
    ],
  ] as const)('historical %j', ([variable, start, end, source, year, recordType], text) => {
    expect(historicalEmptyMessage(variable, start, end, source, year, recordType)).toBe(text);
  });

  it.each([
    [{ fetching: true, answered: true, error: null }, 'Loading historical series…'],
    [{ fetching: false, answered: false, error: null }, 'Loading historical series…'],
    [{ fetching: false, answered: false, error: 'timed out' }, 'Could not load historical series: timed out'],
    [{ fetching: false, answered: true, error: null }, 'answer'],
  ])('hydrometric historical %j', (state, text) => {
    expect(hydroHistoricalEmpty(state, () => 'answer')).toBe(text);
  });

  it.each([
    [{ fetching: true, answered: false }, null, 'Loading historical climate series…'],
    [{ fetching: false, answered: true }, null, 'No mean temperature records were found from ECCC GeoMet for a through b.'],
    [{ fetching: false, answered: true }, 'ECCC daily', 'No mean temperature records were found from ECCC daily for a through b.'],
    [{ fetching: false, answered: false }, null, 'Choose a date range to load historical data.'],
  ])('climate historical %j from %s', (state, source, text) => {
    expect(climateHistoricalEmpty(state, 'Mean temperature', source, 'a', 'b')).toBe(text);
  });

  it.each([
    [true, 'late', 'Loading recent SWOB observations…'],
    [false, 'SWOB answered late', 'SWOB answered late'],
    [false, null, 'No recent SWOB observations are available. SWOB covers a subset of climate stations for about the last 30 days.'],
  ])('climate recent, loading %s, warning %s', (loading, warning, text) => {
    expect(climateRecentEmpty(loading, warning)).toBe(text);
  });
});

describe('coverage facts', () => {
  it.each([
    [{ yearFrom: 1910, yearTo: 2022, recordLength: 113 }, false, false, '1910–2022 · 113 yr'],
    [null, true, false, '…'],
    [null, false, true, 'Unavailable'],
    [null, false, false, 'None'],
  ])('%j loading %s failed %s', (span, loading, failed, text) => {
    expect(coverageSpanText(span, loading, failed)).toBe(text);
  });

  it.each([
    [{ firstDate: '1953-01-01T00:00:00', lastDate: '2024-05-31 00:00' }, false, false, '1953-01-01 – 2024-05-31'],
    [null, false, false, 'None'],
    [null, false, true, 'Unavailable'],
    [null, true, true, '…'],
  ])('%j loading %s failed %s', (span, loading, failed, text) => {
    expect(dateSpanText(span, loading, failed)).toBe(text);
  });

  it.each([
    ['Arbitraire', true],
    ['ASSUMED DATUM', true],
    ['local arbitrary datum', true],
    ['CGVD28', false],
    [null, false],
  ])('datum %s is arbitrary: %s', (datum, arbitrary) => {
    expect(arbitraryDatum(datum)).toBe(arbitrary);
  });
});

describe('outside addresses', () => {
  it('the Water Office record names the station in its query', () => {
    expect(waterOfficeRecordUrl('05BH004')).toBe('https://wateroffice.ec.gc.ca/report/historical_e.html?stn=05BH004');
    expect(waterOfficeRecordUrl('A&B=C')).toBe('https://wateroffice.ec.gc.ca/report/historical_e.html?stn=A%26B%3DC');
  });

  it.each([
    [{ kind: 'climate', value: '3031093' }, 'clim_id-value=3031093'],
    [{ kind: 'wmo', value: '71123' }, 'wmo_synop_id-value=71123'],
    [{ kind: 'tc', value: 'YYC&x=1' }, 'tc_id-value=YYC%26x%3D1'],
  ] as const)('the SWOB link %j', (link, key) => {
    expect(swobObservationsUrl(link)).toBe(`https://api.weather.gc.ca/collections/swob-realtime/items?f=html&limit=100&${key}`);
  });
});
