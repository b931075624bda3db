// The columns and rows of the series table for hydrometric and climate points.
import { formatDateTime, formatTimestampLabel, isMidnightUtc } from '../../lib/dates.ts';
import type { ClimatePoint, HydroPoint, HydrometricVariable } from '../../lib/types.ts';
import { VariableCatalog } from '../../lib/variableCatalog.ts';

export interface TableColumn {
  id: string;
  header: string;
  numeric: boolean;
}

export interface TableRow {
  id: string;
  cells: string[];
}

export interface SeriesTableData {
  columns: TableColumn[];
  rows: TableRow[];
}

// Made once: see the formatters in lib/dates.ts.
const valueFormat = new Intl.NumberFormat(undefined, { maximumFractionDigits: 6 });

export function valueText(value: number | string | null | undefined): string {
  if (typeof value !== 'number' || !Number.isFinite(value)) return '—';
  return valueFormat.format(value);
}

function byText<T>(key: (item: T) => string) {
  return (a: T, b: T) => (key(a) < key(b) ? -1 : key(a) > key(b) ? 1 : 0);
}

interface Column<T> extends TableColumn {
  cell: (item: T) => string;
}

function build<T>(items: T[], columns: (Column<T> | false)[], id: (item: T, i: number) => string) {
  const shown = columns.filter((column): column is Column<T> => column !== false);
  return {
    columns: shown.map(({ id: columnId, header, numeric }) => ({ id: columnId, header, numeric })),
    rows: items.map((item, i) => ({ id: id(item, i), cells: shown.map((column) => column.cell(item)) })),
  };
}

function distinctCount(texts: string[]): number {
  return new Set(texts).size;
}

function timeOfDay(text: string): boolean {
  const instant = new Date(text);
  return !Number.isNaN(instant.getTime()) && !isMidnightUtc(instant);
}

export function hydrometricSeriesTable(points: HydroPoint[], variable: HydrometricVariable): SeriesTableData {
  const rows = points.filter((point) => point[variable] !== null).sort(byText((point) => point.timestamp));
  const entry = VariableCatalog.hydrometric.find((item) => item.value === variable)!;
  const symbol = (point: HydroPoint) =>
    (variable === 'discharge' ? point.dischargeSymbol : point.levelSymbol) ?? '';
  const withTimes = rows.some((point) => timeOfDay(point.timestamp));
  const time = (text: string) => {
    const instant = new Date(text);
    return withTimes && !Number.isNaN(instant.getTime()) ? formatDateTime(instant) : formatTimestampLabel(text);
  };
  return build(
    rows,
    [
      { id: 'time', header: 'Time', numeric: false, cell: (point) => time(point.timestamp) },
      { id: 'value', header: `${entry.label} ${entry.unit}`, numeric: true, cell: (point) => valueText(point[variable]) },
      rows.some((point) => symbol(point) !== '') && {
        id: 'symbol',
        header: 'Symbol',
        numeric: false,
        cell: (point) => symbol(point) || '—',
      },
      rows.some((point) => point.provisional) && {
        id: 'provisional',
        header: 'Provisional',
        numeric: false,
        cell: (point) => (point.provisional ? 'Yes' : ''),
      },
      distinctCount(rows.map((point) => point.source)) > 1 && {
        id: 'source',
        header: 'Source',
        numeric: false,
        cell: (point) => point.source,
      },
    ],
    (point, i) => `${point.timestamp}-${i}`,
  );
}

export function climateSeriesTable(points: ClimatePoint[], variable: string, valueHeader: string): SeriesTableData {
  const rows = points
    .filter((point) => point[variable] !== null && point[variable] !== undefined)
    .sort(byText((point) => point.localDate));
  const flag = (point: ClimatePoint) => point[`${variable}Flag`];
  const hasFlag = (point: ClimatePoint) => {
    const value = flag(point);
    return value !== null && value !== undefined && value !== '';
  };
  return build(
    rows,
    [
      { id: 'time', header: 'Time', numeric: false, cell: (point) => formatTimestampLabel(point.localDate) },
      { id: 'value', header: valueHeader, numeric: true, cell: (point) => valueText(point[variable]) },
      rows.some(hasFlag) && {
        id: 'flag',
        header: 'Flag',
        numeric: false,
        cell: (point) => (hasFlag(point) ? String(flag(point)) : '—'),
      },
      distinctCount(rows.map((point) => point.source)) > 1 && {
        id: 'source',
        header: 'Source',
        numeric: false,
        cell: (point) => point.source,
      },
    ],
    (point, i) => `${point.localDate}-${i}`,
  );
}

// Headers, then each row, tab-separated, lines joined by a line feed.
export function tableText({ columns, rows }: SeriesTableData): string {
  return [columns.map((column) => column.header), ...rows.map((row) => row.cells)]
    .map((cells) => cells.join('\t'))
    .join('\n');
}

// The rows drawn for a scroll position, with 6 more on each side.
export const ROW_HEIGHT = 36;
const OVERSCAN = 6;

export function rowWindow(rowCount: number, scrollTop: number, viewportHeight: number) {
  const start = Math.max(0, Math.floor(scrollTop / ROW_HEIGHT) - OVERSCAN);
  const end = Math.max(start, Math.min(rowCount, Math.ceil((scrollTop + viewportHeight) / ROW_HEIGHT) + OVERSCAN));
  return { start, end };
}
