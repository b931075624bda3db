import { describe, expect, it } from 'vitest';
import { formatTimestampLabel } from '../../lib/dates.ts';
import type { ClimatePoint, HydroPoint } from '../../lib/types.ts';
import { climateSeriesTable, hydrometricSeriesTable, rowWindow, tableText, valueText } from './seriesTables.ts';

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
    { name: 'plain daily means', points: [hydro('2024-01-01T00:00:00Z')], variable: 'discharge' as const, columns: ['Time', 'Discharge m³/s'] },
    {
      name: 'symbols, provisional rows and two sources add columns',
      points: [hydro('2024-01-01', { dischargeSymbol: 'B', provisional: true }), hydro('2024-01-02', { source: 'GeoMet' })],
      variable: 'discharge' as const,
      columns: ['Time', 'Discharge m³/s', 'Symbol', 'Provisional', 'Source'],
    },
    {
      name: 'a discharge symbol does not count for level',
      points: [hydro('2024-01-01', { dischargeSymbol: 'B', level: 2 })],
      variable: 'level' as const,
      columns: ['Time', 'Water level m'],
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
      { id: '2024-01-01T00:00:00Z-0', cells: [formatTimestampLabel('2024-01-01'), valueText(1.5), '—', 'Yes'] },
      { id: '2024-01-02T00:00:00Z-1', cells: [formatTimestampLabel('2024-01-02'), valueText(2), 'E', ''] },
    ]);
  });

  it('one time of day switches every row to date and time', () => {
    const table = hydrometricSeriesTable([hydro('2024-01-01T00:00:00Z'), hydro('2024-01-01T06:30:00Z')], 'discharge');
    expect(table.rows.map((row) => row.cells[0])).toEqual([
      new Date('2024-01-01T00:00:00Z').toLocaleString(),
      new Date('2024-01-01T06:30:00Z').toLocaleString(),
    ]);
  });
});

describe('value texts', () => {
  it.each([
    [null, '—'],
    [Number.NaN, '—'],
    [Infinity, '—'],
    [1.23456789, (1.234568).toLocaleString(undefined, { maximumFractionDigits: 6 })],
    [12345, (12345).toLocaleString()],
  ])('%s gives %s', (value, text) => {
    expect(valueText(value)).toBe(text);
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
    { name: 'no flags, one source', points: [point('2024-01-01', 1, null)], columns: ['Time', 'Mean temperature °C'] },
    { name: 'a flag adds its column', points: [point('2024-01-01', 1, 'M'), point('2024-01-02', 2, null)], columns: ['Time', 'Mean temperature °C', 'Flag'] },
    { name: 'two sources add theirs', points: [point('2024-01-01', 1, null), point('2024-01-02', 2, null, 'SWOB')], columns: ['Time', 'Mean temperature °C', 'Source'] },
  ])('$name', ({ points, columns }) => {
    expect(headers(climateSeriesTable(points, 'meanTemp', 'Mean temperature °C'))).toEqual(columns);
  });

  it('keeps points with a value, sorted, and shows a missing flag as a dash', () => {
    const table = climateSeriesTable([point('2024-01-02', 2, null), point('2024-01-01', 1, 'M'), point('2024-01-03', null, 'M')], 'meanTemp', 'T');
    expect(table.rows.map((row) => row.cells)).toEqual([
      [formatTimestampLabel('2024-01-01'), valueText(1), 'M'],
      [formatTimestampLabel('2024-01-02'), valueText(2), '—'],
    ]);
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
