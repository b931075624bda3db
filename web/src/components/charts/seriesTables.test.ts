import { describe, expect, it } from 'vitest';
import type { ClimatePoint, HydroPoint } from '../../lib/types.ts';
import { valueText } from '../../lib/valueText.ts';
import { climateSeriesTable, hydrometricSeriesTable, rowWindow, tableText } from './seriesTables.ts';

function hydro(timestamp: string, overrides: Partial<HydroPoint> = {}): HydroPoint {
  return {
    timestamp,
    localTimestamp: null,
    discharge: 1.5,
    level: null,
    dischargeSymbol: null,
    levelSymbol: null,
    provisional: false,
    source: 'HYDAT',
    ...overrides,
  };
}

const headers = (table: { columns: { header: string }[] }) => table.columns.map((column) => column.header);

describe('hydrometric table', () => {
  it.each([
    { name: 'plain daily means', points: [hydro('2024-01-01T00:00:00Z')], variable: 'discharge' as const, columns: ['Date', 'Discharge m³/s'] },
    {
      name: 'symbols, provisional rows and two sources add columns',
      points: [hydro('2024-01-01', { dischargeSymbol: 'B', provisional: true }), hydro('2024-01-02', { source: 'GeoMet' })],
      variable: 'discharge' as const,
      columns: ['Date', 'Discharge m³/s', 'Symbol', 'Provisional', 'Source'],
    },
    {
      name: 'a discharge symbol does not count for level',
      points: [hydro('2024-01-01', { dischargeSymbol: 'B', level: 2 })],
      variable: 'level' as const,
      columns: ['Date', 'Water level m'],
    },
  ])('$name', ({ points, variable, columns }) => {
    expect(headers(hydrometricSeriesTable(points, variable))).toEqual(columns);
  });

  it('rows are the points with a value, sorted by timestamp text, with their cells', () => {
    const table = hydrometricSeriesTable(
      [
        hydro('2024-01-02T00:00:00Z', { discharge: 2, dischargeSymbol: 'E' }),
        hydro('2024-01-01T00:00:00Z', { provisional: true }),
        hydro('2024-01-03T00:00:00Z', { discharge: null }),
      ],
      'discharge',
    );
    expect(table.rows).toEqual([
      { id: '2024-01-01T00:00:00Z-0', cells: ['2024-01-01', valueText(1.5), '—', 'Yes'] },
      { id: '2024-01-02T00:00:00Z-1', cells: ['2024-01-02', valueText(2), 'E', ''] },
    ]);
  });

  it('one time of day switches every row to date and time, in UTC without a local time', () => {
    const table = hydrometricSeriesTable([hydro('2024-01-01T00:00:00Z'), hydro('2024-01-01T06:30:00Z')], 'discharge');
    expect(headers(table)[0]).toBe('Time (UTC)');
    expect(table.rows.map((row) => row.cells[0])).toEqual(['2024-01-01 00:00', '2024-01-01 06:30']);
  });

  it('real-time values read in the station standard time the header names', () => {
    const table = hydrometricSeriesTable(
      [hydro('2026-12-17T01:00:00Z', { localTimestamp: '2026-12-16T17:00:00-08:00' })],
      'discharge',
      'unitValues',
    );
    expect(headers(table)[0]).toBe('Time (PST, UTC−8)');
    expect(table.rows[0]!.cells[0]).toBe('2026-12-16 17:00');
  });

  it('annual statistics name the statistic, keep the measurement symbol and give the mean its year', () => {
    const table = hydrometricSeriesTable(
      [
        hydro('1950-05-12T00:00:00Z', { discharge: 16000, dischargeSymbol: 'MAX;B' }),
        hydro('1950-07-01T00:00:00Z', { discharge: 1153.533333, dischargeSymbol: 'MEAN' }),
        hydro('1950-02-03T00:00:00Z', { discharge: 12.3456, dischargeSymbol: 'MIN' }),
      ],
      'discharge',
      'annualStatistics',
    );
    expect(headers(table)).toEqual(['Date', 'Statistic', 'Discharge m³/s', 'Symbol']);
    expect(table.rows.map((row) => row.cells)).toEqual([
      ['1950-02-03', 'Annual minimum', valueText(12.3, 'discharge'), '—'],
      ['1950-05-12', 'Annual maximum', valueText(16000, 'discharge'), 'B'],
      ['1950', 'Annual mean', valueText(1154, 'discharge'), '—'],
    ]);
  });
});

describe('value texts', () => {
  it.each([
    [null, '—'],
    [Number.NaN, '—'],
    [Infinity, '—'],
    [1.23456789, (1.23).toLocaleString()],
    [12345, (12345).toLocaleString()],
  ])('%s gives %s', (value, text) => {
    expect(valueText(value, 'climate')).toBe(text);
  });
});

describe('climate table', () => {
  const point = (localDate: string, meanTemp: number | null, flag: string | null, source = 'ECCC'): ClimatePoint => ({
    localDate,
    source,
    meanTemp,
    meanTempFlag: flag,
  });

  it.each([
    { name: 'no flags, one source', points: [point('2024-01-01', 1, null)], columns: ['Date', 'Mean temperature °C'] },
    { name: 'a flag adds its column', points: [point('2024-01-01', 1, 'M'), point('2024-01-02', 2, null)], columns: ['Date', 'Mean temperature °C', 'Flag'] },
    { name: 'two sources add theirs', points: [point('2024-01-01', 1, null), point('2024-01-02', 2, null, 'SWOB')], columns: ['Date', 'Mean temperature °C', 'Source'] },
  ])('$name', ({ points, columns }) => {
    expect(headers(climateSeriesTable(points, 'meanTemp', 'Mean temperature °C'))).toEqual(columns);
  });

  it('keeps points with a value, sorted, and shows a missing flag as a dash', () => {
    const table = climateSeriesTable([point('2024-01-02', 2, null), point('2024-01-01', 1, 'M'), point('2024-01-03', null, 'M')], 'meanTemp', 'T');
    expect(table.rows.map((row) => row.cells)).toEqual([
      ['2024-01-01', valueText(1), 'M'],
      ['2024-01-02', valueText(2), '—'],
    ]);
  });

  it('hourly values are the station clock, named by its zone', () => {
    const table = climateSeriesTable([point('2024-01-01T05:00', 1, null)], 'meanTemp', 'T', 'MST');
    expect(headers(table)[0]).toBe('Time (MST, UTC−7)');
    expect(table.rows[0]!.cells[0]).toBe('2024-01-01 05:00');
  });
});

describe('table copy and window', () => {
  it('a single row copies as the header line and one line of cells', () => {
    expect(tableText({ columns: [{ id: 'a', header: 'Time', numeric: false }, { id: 'b', header: 'V', numeric: true }], rows: [{ id: 'r', cells: ['x', '1'] }] })).toBe(
      'Time\tV\nx\t1',
    );
  });

  it.each([
    [10000, 0, 400, 0, 18],
    [10000, 36 * 100, 400, 94, 118],
    [10000, 36 * 9995, 400, 9989, 10000],
    [5, 0, 864, 0, 5],
    [0, 0, 400, 0, 0],
  ])('%i rows at %i px in %i px draw %i to %i', (rows, top, height, start, end) => {
    expect(rowWindow(rows, top, height)).toEqual({ start, end });
  });
});
