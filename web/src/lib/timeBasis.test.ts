import { describe, expect, it } from 'vitest';
import {
  basisOfOffset,
  climateTimeBasis,
  clockDateText,
  clockSeconds,
  clockText,
  hydroTimeBasis,
  timeWithBasis,
  zoneOffsetMinutes,
} from './timeBasis.ts';
import type { HydroPoint } from './types.ts';

function point(timestamp: string, localTimestamp: string | null): HydroPoint {
  return {
    timestamp,
    localTimestamp,
    discharge: 1,
    level: null,
    dischargeSymbol: null,
    levelSymbol: null,
    provisional: true,
    source: 'ECCC GeoMet real-time',
  };
}

describe('the time basis of a series', () => {
  it.each([
    ['real-time values at one offset read in that standard time', [point('2026-12-16T17:00:00Z', '2026-12-16T09:00:00-08:00')], 'PST, UTC−8'],
    ['Newfoundland keeps its half hour', [point('2026-12-16T12:30:00Z', '2026-12-16T09:00:00-03:30')], 'NST, UTC−3:30'],
    ['an offset with no Canadian zone is named by the offset', [point('2026-12-16T08:00:00Z', '2026-12-16T09:00:00+01:00')], 'UTC+1'],
    ['daily values carry no local time: UTC', [point('1924-03-06T00:00:00Z', null)], 'UTC'],
    [
      'two offsets in one series fall back to UTC',
      [point('2026-12-16T17:00:00Z', '2026-12-16T09:00:00-08:00'), point('2026-12-16T18:00:00Z', '2026-12-16T11:00:00-07:00')],
      'UTC',
    ],
    ['a local time without an offset says nothing: UTC', [point('2026-12-16T12:00:00Z', '2026-12-16T12:00:00')], 'UTC'],
    ['no points: UTC', [], 'UTC'],
  ])('%s', (_, points, name) => {
    expect(hydroTimeBasis(points).name).toBe(name);
  });

  it.each([
    ['hourly climate values are local standard time, named by the station zone', ['2024-01-01T05:00'], 'MST', 'MST, UTC−7'],
    ['without a zone they are still local standard time', ['2024-01-01T05:00'], null, 'local standard time'],
    ['SWOB values carry UTC', ['2024-01-01T05:00:00Z'], 'MST', 'UTC'],
  ])('%s', (_, dates, zone, name) => {
    expect(climateTimeBasis(dates, zone).name).toBe(name);
  });

  it.each([
    ['2026-12-16T09:00:00-08:00', -480],
    ['2026-12-16T09:00:00+0530', 330],
    ['2026-12-16T17:00:00Z', 0],
    ['2026-12-16T09:00:00', null],
    ['2026-12-16', null],
  ])('%s has offset %s', (text, minutes) => {
    expect(zoneOffsetMinutes(text)).toBe(minutes);
  });
});

describe('clock texts', () => {
  // 2026-12-16T17:00:00Z read in PST is 09:00 that day; near midnight UTC it is the day before.
  const seconds = Date.parse('2026-12-16T17:00:00Z') / 1000;
  const pst = basisOfOffset(-480);
  it.each([
    ['an instant in PST', timeWithBasis(clockSeconds(seconds, pst), pst), '2026-12-16 09:00 PST'],
    ['the day before in PST', clockText(clockSeconds(Date.parse('2026-12-17T03:00:00Z') / 1000, pst)), '2026-12-16 19:00'],
    ['a date of 1924 keeps its century', clockDateText(Date.parse('1924-03-06T00:00:00Z') / 1000), '1924-03-06'],
    ['a date before the epoch', clockText(Date.parse('1912-12-31T23:59:00Z') / 1000), '1912-12-31 23:59'],
  ])('%s', (_, text, expected) => {
    expect(text).toBe(expected);
  });
});
