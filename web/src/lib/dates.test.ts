import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  coverageWindow,
  coverageYearsRange,
  dateTextFromToday,
  dateTextMonthsAgo,
  defaultRangeForSource,
  exportUnavailableReason,
  formatDateLabel,
  formatDateText,
  fullRecordRange,
  normalizeDateText,
  parseDateText,
  rangeOverlapsCoverage,
  recentWindow,
  retrievalSummary,
  unitValueRetentionNote,
} from './dates.ts';
import type { DateSpan, RecordType, SourcePreference } from './types.ts';

describe('date texts', () => {
  it.each([
    ['2024-02-29', true],
    ['2024-02-30', false],
    ['2024-13-01', false],
    ['2024-1-01', false],
    ['0099-03-01', true],
  ])('%s parses: %s', (text, ok) => {
    expect(parseDateText(text) !== null).toBe(ok);
  });

  it('moves today by days', () => {
    expect(dateTextFromToday(0) > dateTextFromToday(-1)).toBe(true);
    expect(parseDateText(dateTextFromToday(-365))).not.toBeNull();
  });
});

describe('the coverage-driven default range', () => {
  const old = { yearFrom: 1950, yearTo: 1990, recordLength: 41 };
  const current = { yearFrom: 1910, yearTo: new Date().getFullYear(), recordLength: 100 };

  it('ends an old record at its last day and starts a year before', () => {
    expect(coverageWindow(old)).toEqual({ startDate: '1989-12-31', endDate: '1990-12-31' });
    expect(defaultRangeForSource(old, 'auto')).toEqual({ startDate: '1989-12-31', endDate: '1990-12-31' });
  });

  it('ends a current record today', () => {
    const range = defaultRangeForSource(current, 'geoMet');
    expect(range.endDate).toBe(dateTextFromToday(0));
  });

  it('does not start before the first year', () => {
    expect(coverageWindow({ yearFrom: 1990, yearTo: 1990, recordLength: 1 })).toEqual({
      startDate: '1990-01-01',
      endDate: '1990-12-31',
    });
  });

  it('tests overlap with the record years', () => {
    expect(rangeOverlapsCoverage('1990-12-31', '2000-01-01', old)).toBe(true);
    expect(rangeOverlapsCoverage('1991-01-01', '2000-01-01', old)).toBe(false);
    expect(rangeOverlapsCoverage('1900-01-01', '1949-12-31', old)).toBe(false);
    expect(rangeOverlapsCoverage('bad', '1960-01-01', old)).toBe(false);
  });
});

// Today is fixed at a local 31 March 2025, noon, so month arithmetic meets an overflowing day.
describe('the date helpers around a fixed today', () => {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date(2025, 2, 31, 12, 0, 0));
  });
  afterEach(() => vi.useRealTimers());

  it.each([
    ['2024-03-05', '2024-03-05'],
    ['  2024-03-05 ', '2024-03-05'],
    ['2024/3/5', '2024-03-05'],
    ['2024-3/05', '2024-03-05'],
    ['2024/12/31', '2024-12-31'],
    ['2024-02-30', null],
    ['2024/2/30', null],
    ['2024/13/1', null],
    ['24/3/5', null],
    ['2024/003/5', null],
    ['2024.03.05', null],
    ['', null],
  ])('normalizes %j to %j', (text, expected) => {
    expect(normalizeDateText(text)).toBe(expected);
  });

  it.each([
    [0, '2025-03-31'],
    [-1, '2025-03-30'],
    [1, '2025-04-01'],
    [-365, '2024-03-31'],
  ])('moves today by %i days to %s', (days, expected) => {
    expect(dateTextFromToday(days)).toBe(expected);
  });

  it.each([
    [0, '2025-03-31'],
    [1, '2025-03-03'],
    [12, '2024-03-31'],
    [18, '2023-10-01'],
  ])('goes back %i months to %s, keeping the day number', (months, expected) => {
    expect(dateTextMonthsAgo(months)).toBe(expected);
  });

  it('formats dates and labels, with "Pick a date" for anything else', () => {
    expect(formatDateText(new Date(999, 0, 5))).toBe('0999-01-05');
    const label = formatDateLabel('2024-03-05');
    expect(label).toBe(new Date(2024, 2, 5).toLocaleDateString(undefined, { year: 'numeric', month: 'short', day: 'numeric' }));
    expect(label).toMatch(/2024/);
    expect(formatDateLabel('2024-02-30')).toBe('Pick a date');
    expect(formatDateLabel('')).toBe('Pick a date');
  });

  it.each([
    ['no span', null, { startDate: '2025-03-24', endDate: '2025-03-31' }],
    ['a missing first date', { firstDate: null, lastDate: '2020-05-10' }, { startDate: '2025-03-24', endDate: '2025-03-31' }],
    ['a bad last date', { firstDate: '2000-01-01', lastDate: '2020-02-30T00:00' }, { startDate: '2025-03-24', endDate: '2025-03-31' }],
    ['a long span', { firstDate: '2000-01-01', lastDate: '2020-05-10T12:00:00Z' }, { startDate: '2020-05-03', endDate: '2020-05-10' }],
    ['a short span', { firstDate: '2020-05-08', lastDate: '2020-05-10' }, { startDate: '2020-05-08', endDate: '2020-05-10' }],
  ])('takes a recent window of 7 days from %s', (_name, span, expected) => {
    expect(recentWindow(span as DateSpan | null, 7)).toEqual(expected);
  });

  it.each([
    ['no span', null, 'auto', { startDate: '2024-03-31', endDate: '2025-03-31' }],
    ['a current span', { yearFrom: 1950, yearTo: 2025, recordLength: 76 }, 'hydat', { startDate: '2024-03-31', endDate: '2025-03-31' }],
    ['a span ending 2021', { yearFrom: 1950, yearTo: 2021, recordLength: 72 }, 'hydat', { startDate: '2020-12-31', endDate: '2021-12-31' }],
    ['a span ending 2021', { yearFrom: 1950, yearTo: 2021, recordLength: 72 }, 'geoMet', { startDate: '2020-12-31', endDate: '2025-03-31' }],
    ['a span ending 2019', { yearFrom: 1950, yearTo: 2019, recordLength: 70 }, 'auto', { startDate: '2018-12-31', endDate: '2019-12-31' }],
  ])('gives %s with %s the default range', (_name, span, source, expected) => {
    expect(defaultRangeForSource(span, source as SourcePreference)).toEqual(expected);
  });

  it.each([
    ['no records', [], null],
    ['no last date', [{ firstDate: '2001-01-01', lastDate: null }], null],
    [
      'several records',
      [
        { firstDate: '2003-04-05T00:00', lastDate: '2010-01-01' },
        { firstDate: null, lastDate: '2015-06-30T12:00' },
        { firstDate: '1999-12-31', lastDate: undefined },
      ],
      { startDate: '1999-12-31', endDate: '2015-06-30' },
    ],
    ['a future last date', [{ firstDate: '2001-01-01', lastDate: '2030-01-01' }], { startDate: '2001-01-01', endDate: '2025-03-31' }],
  ])('takes the full record of %s', (_name, spans, expected) => {
    expect(fullRecordRange(spans)).toEqual(expected);
  });

  it.each([
    [1990, 2000, { startDate: '1990-01-01', endDate: '2000-12-31' }],
    [1990, 2030, { startDate: '1990-01-01', endDate: '2025-03-31' }],
  ])('turns the years %i to %i into dates', (from, to, expected) => {
    expect(coverageYearsRange(from, to)).toEqual(expected);
  });

  it.each([
    [1, 'Daily means', ['Discharge'], '2024-03-05', '2024-03-06', '1 station · Daily means · Discharge · 2024-03-05 to 2024-03-06'],
    [3, 'Hourly', ['Temp', 'RH'], '2024-03-05', 'bad', '3 stations · Hourly · Temp, RH · 2024-03-05 to bad'],
    [0, 'Unit values', [], '', '', '0 stations · Unit values · No variables ·  to '],
  ])('summarizes %i stations of %s', (count, label, variables, start, end, expected) => {
    expect(retrievalSummary(count, label, variables, start, end)).toBe(expected);
  });

  it.each([
    ['2023-10-01', null],
    ['2024-01-01', null],
    ['2023-09-30', 'Water Office keeps about 18 months of unit values. Earlier dates in this range come back empty.'],
  ])('notes unit-value retention for a start of %s', (start, expected) => {
    expect(unitValueRetentionNote(start)).toBe(expected);
  });

  it.each([
    [true, 'hydat', 'annualPeaks', null],
    [false, 'hydat', 'dailyMeans', 'Local HYDAT export requires the desktop app.'],
    [false, 'hydat', 'annualPeaks', 'Local HYDAT export requires the desktop app.'],
    [false, 'auto', 'annualPeaks', 'Annual peaks and statistics export in the desktop app.'],
    [false, 'geoMet', 'annualStatistics', 'Annual peaks and statistics export in the desktop app.'],
    [false, 'geoMet', 'unitValues', null],
  ])('gives desktop %s, %s and %s the unavailable reason %j', (desktop, source, recordType, expected) => {
    expect(exportUnavailableReason(desktop, source as SourcePreference, recordType as RecordType)).toBe(expected);
  });
});
