// The columns and rows of the series table for hydrometric and climate points.
import { climateTimeBasis, clockDateText, clockSeconds, clockText, hydroTimeBasis, type TimeBasis } from '../../lib/timeBasis.ts';
import type { ClimatePoint, HydroPoint, HydrometricVariable, RecordType, StationSeries } from '../../lib/types.ts';
import { valueText } from '../../lib/valueText.ts';
import { annualStatistic, climateSeconds, measurementSymbol, type AnnualStatistic } from './chartPoints.ts';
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

// What a view of one hydrometric series is given: the chart and the table alike.
export interface HydrometricViewProps {
  series: StationSeries | null;
  variable: HydrometricVariable;
  recordType: RecordType;
  emptyMessage: string;
}

export function variableEntry(variable: HydrometricVariable) {
  return VariableCatalog.hydrometric.find((entry) => entry.value === variable) ?? { label: 'Discharge', unit: 'm³/s' };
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

const DAY_MS = 86_400_000;

function timeOfDay(text: string): boolean {
  const ms = Date.parse(text);
  return !Number.isNaN(ms) && ms % DAY_MS !== 0;
}

// Daily values are dates; anything with a time of day is read on the series' one basis, which
// the column's header names.
function timeColumn(texts: string[], basis: TimeBasis) {
  const withTimes = texts.some(timeOfDay);
  const cell = (text: string) => {
    const ms = Date.parse(text);
    if (Number.isNaN(ms)) return text;
    const seconds = Math.floor(ms / 1000);
    return withTimes ? clockText(clockSeconds(seconds, basis)) : clockDateText(seconds);
  };
  return { header: withTimes ? `Time (${basis.name})` : 'Date', cell };
}

const STATISTIC_NAMES: Record<RecordType, Record<AnnualStatistic, string> | null> = {
  dailyMeans: null,
  unitValues: null,
  monthlyMeans: null,
  annualPeaks: { max: 'Instantaneous maximum', mean: 'Mean', min: 'Instantaneous minimum' },
  annualStatistics: { max: 'Annual maximum', mean: 'Annual mean', min: 'Annual minimum' },
};

export function statisticName(recordType: RecordType, statistic: AnnualStatistic): string {
  return STATISTIC_NAMES[recordType]?.[statistic] ?? statistic;
}

export function hydrometricSeriesTable(
  points: HydroPoint[],
  variable: HydrometricVariable,
  recordType: RecordType = 'dailyMeans',
): SeriesTableData {
  const rows = points.filter((point) => point[variable] !== null).sort(byText((point) => point.timestamp));
  const entry = variableEntry(variable);
  const rawSymbol = (point: HydroPoint) => (variable === 'discharge' ? point.dischargeSymbol : point.levelSymbol);
  const annual = STATISTIC_NAMES[recordType] !== null;
  const statistic = (point: HydroPoint) => (annual ? annualStatistic(rawSymbol(point)) : null);
  const symbol = (point: HydroPoint) => (annual ? measurementSymbol(rawSymbol(point)) : (rawSymbol(point) ?? ''));
  const time = timeColumn(
    rows.map((point) => point.timestamp),
    hydroTimeBasis(rows),
  );
  // An annual mean belongs to its year, not to the day it is filed under.
  const when = (point: HydroPoint) => (statistic(point) === 'mean' ? point.timestamp.slice(0, 4) : time.cell(point.timestamp));
  return build(
    rows,
    [
      { id: 'time', header: time.header, numeric: false, cell: when },
      rows.some((point) => statistic(point) !== null) && {
        id: 'statistic',
        header: 'Statistic',
        numeric: false,
        cell: (point) => {
          const kind = statistic(point);
          return kind === null ? '—' : statisticName(recordType, kind);
        },
      },
      {
        id: 'value',
        header: `${entry.label} ${entry.unit}`,
        numeric: true,
        cell: (point) => valueText(point[variable], variable),
      },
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

export function climateSeriesTable(
  points: ClimatePoint[],
  variable: string,
  valueHeader: string,
  stationZone: string | null = null,
): SeriesTableData {
  const rows = points
    .filter((point) => point[variable] !== null && point[variable] !== undefined)
    .sort(byText((point) => point.localDate));
  const flag = (point: ClimatePoint) => point[`${variable}Flag`];
  const hasFlag = (point: ClimatePoint) => {
    const value = flag(point);
    return value !== null && value !== undefined && value !== '';
  };
  const dates = rows.map((point) => point.localDate);
  const withTimes = dates.some((text) => text.length > 10);
  const basis = climateTimeBasis(dates, stationZone);
  const cell = (point: ClimatePoint) => {
    const seconds = climateSeconds(point.localDate);
    if (seconds === null) return point.localDate;
    return withTimes ? clockText(seconds) : clockDateText(seconds);
  };
  return build(
    rows,
    [
      { id: 'time', header: withTimes ? `Time (${basis.name})` : 'Date', numeric: false, cell },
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
