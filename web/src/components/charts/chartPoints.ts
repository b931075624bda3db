// Series points as chart points: times as whole seconds, shown as calendar days when every
// point falls on midnight UTC, strictly increasing.
import type { BusinessDay, UTCTimestamp } from 'lightweight-charts';
import type { ClimatePoint, HydroPoint, HydrometricVariable } from '../../lib/types.ts';

export type ChartTime = BusinessDay | UTCTimestamp;

export interface ChartPoint {
  time: ChartTime;
  seconds: number;
  value: number;
  source?: string;
}

const DAY_SECONDS = 86_400;

function businessDay(seconds: number): BusinessDay {
  const date = new Date(seconds * 1000);
  return { year: date.getUTCFullYear(), month: date.getUTCMonth() + 1, day: date.getUTCDate() };
}

export function isBusinessDay(time: ChartTime): time is BusinessDay {
  return typeof time === 'object';
}

export function timeSeconds(time: ChartTime): number {
  return isBusinessDay(time) ? Date.UTC(time.year, time.month - 1, time.day) / 1000 : time;
}

// Keyed points, already in order and unique, as chart points of one kind of time.
function withTimes(keyed: Omit<ChartPoint, 'time'>[]): ChartPoint[] {
  const days = keyed.every((point) => point.seconds % DAY_SECONDS === 0);
  return keyed.map((point) => ({
    ...point,
    time: days ? businessDay(point.seconds) : (point.seconds as UTCTimestamp),
  }));
}

function wholeSeconds(text: string): number | null {
  const ms = Date.parse(text);
  return Number.isNaN(ms) ? null : Math.floor(ms / 1000);
}

// Daily means made of real-time data are dated at noon: as days, every one is its UTC date.
export function hydroChartPoints(points: HydroPoint[], variable: HydrometricVariable, { days = false } = {}): ChartPoint[] {
  const keyed = points.flatMap((point) => {
    const value = point[variable];
    const seconds = wholeSeconds(point.timestamp);
    if (value === null || seconds === null) return [];
    return [{ seconds: days ? seconds - (((seconds % DAY_SECONDS) + DAY_SECONDS) % DAY_SECONDS) : seconds, value }];
  });
  // A stable sort keeps equal keys in their order; the first of them stays.
  keyed.sort((a, b) => a.seconds - b.seconds);
  return withTimes(keyed.filter((point, i) => i === 0 || point.seconds !== keyed[i - 1]?.seconds));
}

// A date alone is midnight UTC; a date and time without a zone is local time.
function climateSeconds(localDate: string): number | null {
  const ms = /^\d{4}-\d{2}-\d{2}$/.test(localDate)
    ? Date.parse(`${localDate}T00:00:00Z`)
    : Date.parse(localDate);
  return Number.isNaN(ms) ? null : Math.floor(ms / 1000);
}

export function climateChartPoints(points: ClimatePoint[], variable: string): ChartPoint[] {
  const sorted = [...points].sort((a, b) => (a.localDate < b.localDate ? -1 : a.localDate > b.localDate ? 1 : 0));
  const keyed: Omit<ChartPoint, 'time'>[] = [];
  for (const point of sorted) {
    const value = point[variable];
    const seconds = climateSeconds(point.localDate);
    if (typeof value !== 'number' || seconds === null) continue;
    const last = keyed[keyed.length - 1];
    if (last !== undefined && seconds <= last.seconds) continue;
    keyed.push({ seconds, value, source: point.source });
  }
  return withTimes(keyed);
}

// "M x y L x y ..." with 2 decimals; a point without a coordinate breaks the line.
export function linePath(coordinates: ({ x: number; y: number } | null)[]): string {
  const parts: string[] = [];
  let running = false;
  for (const point of coordinates) {
    if (point === null || !Number.isFinite(point.x) || !Number.isFinite(point.y)) {
      running = false;
      continue;
    }
    parts.push(running ? 'L' : 'M', point.x.toFixed(2), point.y.toFixed(2));
    running = true;
  }
  return parts.join(' ');
}

type Coordinate = { x: number; y: number } | null;

// At most four points a pixel column (its first, lowest, highest and last), in their order: the
// line drawn through them covers the same pixels as the line through all of them. A century of
// days is 36,525 points over a few hundred columns.
export function thinToColumns(coordinates: Coordinate[]): Coordinate[] {
  const kept: Coordinate[] = [];
  let column: { x: number; y: number }[] = [];
  const flush = () => {
    if (column.length === 0) return;
    let low = column[0]!;
    let high = low;
    for (const point of column) {
      if (point.y < low.y) low = point;
      if (point.y > high.y) high = point;
    }
    const picked = new Set([column[0]!, low, high, column[column.length - 1]!]);
    for (const point of column) if (picked.has(point)) kept.push(point);
    column = [];
  };
  for (const point of coordinates) {
    if (point === null || !Number.isFinite(point.x) || !Number.isFinite(point.y)) {
      flush();
      kept.push(null);
      continue;
    }
    if (column.length > 0 && Math.floor(point.x) !== Math.floor(column[0]!.x)) flush();
    column.push(point);
  }
  flush();
  return kept;
}

// One dot a point: a subpath of no length, which a round cap draws as a disc of the stroke's width.
export function markerPath(coordinates: ({ x: number; y: number } | null)[]): string {
  const parts: string[] = [];
  for (const point of coordinates) {
    if (point === null || !Number.isFinite(point.x) || !Number.isFinite(point.y)) continue;
    const [x, y] = [point.x.toFixed(2), point.y.toFixed(2)];
    parts.push('M', x, y, 'L', x, y);
  }
  return parts.join(' ');
}

export const STATIC_WIDTH = 1000;
export const STATIC_HEIGHT = 280;

// The whole series in a 1000 x 280 drawing, in series order; empty without drawable points.
export function staticPath(points: HydroPoint[], variable: HydrometricVariable, markers = false): string {
  const drawable = points.flatMap((point) => {
    const value = point[variable];
    const ms = Date.parse(point.timestamp);
    return value === null || Number.isNaN(ms) ? [] : [{ t: ms, v: value }];
  });
  if (drawable.length === 0) return '';
  const minimum = drawable.reduce((low, point) => Math.min(low, point.v), Infinity);
  const maximum = drawable.reduce((high, point) => Math.max(high, point.v), -Infinity);
  const range = maximum - minimum || 1;
  const first = drawable[0]!.t;
  const span = drawable[drawable.length - 1]!.t - first || 1;
  const height = Math.max(1, STATIC_HEIGHT - 16);
  const coordinates = drawable.map(({ t, v }) => ({
    x: markers && drawable.length === 1 ? STATIC_WIDTH / 2 : ((t - first) / span) * STATIC_WIDTH,
    y: 8 + (1 - (v - minimum) / range) * height,
  }));
  return markers ? markerPath(coordinates) : linePath(thinToColumns(coordinates));
}
