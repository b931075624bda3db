import { describe, expect, it } from 'vitest';
import {
  coverageWindow,
  dateTextFromToday,
  defaultRangeForSource,
  formatDateLabel,
  formatTimestampLabel,
  parseDateText,
  rangeOverlapsCoverage,
  recentWindow,
} from './dates.ts';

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

describe('date and time labels', () => {
  const day = (text: string) => formatDateLabel(text);
  it.each([
    ['2024-03-05', day('2024-03-05')],
    ['2024-03-05T00:00:00Z', day('2024-03-05')],
    ['2024-03-05T06:30:00Z', new Date('2024-03-05T06:30:00Z').toLocaleString()],
    ['not a time', 'Pick a date'],
  ])('%s shows as %s', (text, label) => {
    expect(formatTimestampLabel(text)).toBe(label);
  });

  it('a date text shows with a short month name', () => {
    expect(formatDateLabel('2024-03-05')).toMatch(/2024/);
    expect(formatDateLabel('2024-02-30')).toBe('Pick a date');
  });
});

describe('recentWindow', () => {
  it.each([
    [{ firstDate: '2012-07-01', lastDate: '2024-06-01T00:00:00' }, 365, '2023-06-02', '2024-06-01'],
    [{ firstDate: '2024-05-20', lastDate: '2024-06-01' }, 14, '2024-05-20', '2024-06-01'],
    [{ firstDate: '2012-07-01', lastDate: '2024-06-01' }, 14, '2024-05-18', '2024-06-01'],
  ])('%j over %i days', (span, days, startDate, endDate) => {
    expect(recentWindow(span, days)).toEqual({ startDate, endDate });
  });

  it.each([null, { firstDate: '2012-07-01', lastDate: 'soon' }, { firstDate: '', lastDate: '2024-06-01' }])(
    '%j falls back to the days before today',
    (span) => {
      expect(recentWindow(span, 30)).toEqual({ startDate: dateTextFromToday(-30), endDate: dateTextFromToday(0) });
    },
  );
});
