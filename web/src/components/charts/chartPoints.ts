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

// The UTC date of an instant by civil-calendar arithmetic: a century of days makes no Date.
function businessDay(seconds: number): BusinessDay {
  const shifted = Math.floor(seconds / DAY_SECONDS) + 719_468;
  const era = Math.floor(shifted / 146_097);
  const dayOfEra = shifted - era * 146_097;
  const yearOfEra = Math.floor(
    (dayOfEra - Math.floor(dayOfEra / 1460) + Math.floor(dayOfEra / 36_524) - Math.floor(dayOfEra / 146_096)) / 365,
  );
  const dayOfYear = dayOfEra - (365 * yearOfEra + Math.floor(yearOfEra / 4) - Math.floor(yearOfEra / 100));
  const shiftedMonth = Math.floor((5 * dayOfYear + 2) / 153);
  const month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
  return {
    year: yearOfEra + era * 400 + (month <= 2 ? 1 : 0),
    month,
    day: dayOfYear - Math.floor((153 * shiftedMonth + 2) / 5) + 1,
  };
}

export function isBusinessDay(time: ChartTime): time is BusinessDay {
  return typeof time === 'object';
}

export function timeSeconds(time: ChartTime): number {
  return isBusinessDay(time) ? Date.UTC(time.year, time.month - 1, time.day) / 1000 : time;
}

// Keyed points, already in order and unique, as chart points of one kind of time; the keyed
// points are the caller's own, so each takes its time in place.
function withTimes(keyed: Omit<ChartPoint, 'time'>[]): ChartPoint[] {
  const days = keyed.every((point) => point.seconds % DAY_SECONDS === 0);
  const timed = keyed as ChartPoint[];
  for (const point of timed) point.time = days ? businessDay(point.seconds) : (point.seconds as UTCTimestamp);
  return timed;
}

function wholeSeconds(text: string): number | null {
  const ms = Date.parse(text);
  return Number.isNaN(ms) ? null : Math.floor(ms / 1000);
}

// Daily means made of real-time data are dated at noon UTC: as days, every one is its UTC date.
export function hydroChartPoints(points: HydroPoint[], variable: HydrometricVariable, { days = false } = {}): ChartPoint[] {
  const keyed: Omit<ChartPoint, 'time'>[] = [];
  let ordered = true;
  for (const point of points) {
    const value = point[variable];
    const whole = value === null ? null : wholeSeconds(point.timestamp);
    if (value === null || whole === null) continue;
    const seconds = days ? whole - (((whole % DAY_SECONDS) + DAY_SECONDS) % DAY_SECONDS) : whole;
    const previous = keyed[keyed.length - 1];
    if (previous !== undefined && seconds < previous.seconds) ordered = false;
    keyed.push({ seconds, value });
  }
  // Replies come in order; a stable sort keeps equal keys in their order, and the first stays.
  if (!ordered) keyed.sort((a, b) => a.seconds - b.seconds);
  return withTimes(keyed.filter((point, i) => i === 0 || point.seconds !== keyed[i - 1]!.seconds));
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
// days is 36,525 points over a few hundred columns. Points are asked for by index: `column` is a
// point's pixel column and `level` any measure that rises or falls with its height, so a caller
// may thin by value before placing only the points kept.
export function columnPicks(count: number, column: (index: number) => number, level: (index: number) => number): number[] {
  const kept: number[] = [];
  let start = 0;
  while (start < count) {
    const shared = column(start);
    let end = start + 1;
    let low = start;
    let high = start;
    let lowLevel = level(start);
    let highLevel = lowLevel;
    for (; end < count && column(end) === shared; end++) {
      const value = level(end);
      if (value < lowLevel) {
        low = end;
        lowLevel = value;
      }
      if (value > highLevel) {
        high = end;
        highLevel = value;
      }
    }
    const last = end - 1;
    kept.push(start);
    for (const index of low < high ? [low, high] : [high, low]) {
      if (index !== start && index !== last && index !== kept[kept.length - 1]) kept.push(index);
    }
    if (last !== start) kept.push(last);
    start = end;
  }
  return kept;
}

// The same thinning of placed points; a point without a coordinate breaks the line and stays.
export function thinToColumns(coordinates: Coordinate[]): Coordinate[] {
  const kept: Coordinate[] = [];
  let run: { x: number; y: number }[] = [];
  const flush = () => {
    for (const index of columnPicks(run.length, (i) => Math.floor(run[i]!.x), (i) => run[i]!.y)) kept.push(run[index]!);
    run = [];
  };
  for (const point of coordinates) {
    if (point === null || !Number.isFinite(point.x) || !Number.isFinite(point.y)) {
      flush();
      kept.push(null);
    } else run.push(point);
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
  const drawable: { t: number; v: number }[] = [];
  let minimum = Infinity;
  let maximum = -Infinity;
  for (const point of points) {
    const value = point[variable];
    const ms = value === null ? Number.NaN : Date.parse(point.timestamp);
    if (value === null || Number.isNaN(ms)) continue;
    drawable.push({ t: ms, v: value });
    minimum = Math.min(minimum, value);
    maximum = Math.max(maximum, value);
  }
  if (drawable.length === 0) return '';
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
