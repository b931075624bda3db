// Series points as chart points: times as whole seconds, shown as calendar days when every
// point falls on midnight UTC, strictly increasing.
import type { BusinessDay, UTCTimestamp } from 'lightweight-charts';
import { civilDate, clockSeconds, UTC_BASIS, zoneOffsetMinutes, type TimeBasis } from '../../lib/timeBasis.ts';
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
  return civilDate(seconds);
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

// Times are clock seconds in the basis (lib/timeBasis.ts). Daily means made of real-time data
// are dated at noon UTC: as days, every one is its UTC date.
export function hydroChartPoints(
  points: HydroPoint[],
  variable: HydrometricVariable,
  { days = false, basis = UTC_BASIS }: { days?: boolean; basis?: TimeBasis } = {},
): ChartPoint[] {
  const keyed: Omit<ChartPoint, 'time'>[] = [];
  let ordered = true;
  for (const point of points) {
    const value = point[variable];
    const whole = value === null ? null : wholeSeconds(point.timestamp);
    if (value === null || whole === null) continue;
    const seconds = days ? whole - (((whole % DAY_SECONDS) + DAY_SECONDS) % DAY_SECONDS) : clockSeconds(whole, basis);
    const previous = keyed[keyed.length - 1];
    if (previous !== undefined && seconds < previous.seconds) ordered = false;
    keyed.push({ seconds, value });
  }
  // Replies come in order; a stable sort keeps equal keys in their order, and the first stays.
  if (!ordered) keyed.sort((a, b) => a.seconds - b.seconds);
  return withTimes(keyed.filter((point, i) => i === 0 || point.seconds !== keyed[i - 1]!.seconds));
}

// Clock seconds: a date alone is its midnight; a time with a zone is an instant, read in UTC; a
// clock reading without one stays the reading.
export function climateSeconds(localDate: string): number | null {
  const text = /^\d{4}-\d{2}-\d{2}$/.test(localDate)
    ? `${localDate}T00:00:00Z`
    : zoneOffsetMinutes(localDate) === null
      ? `${localDate}Z`
      : localDate;
  return wholeSeconds(text);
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

// How far apart a series' values are meant to be, which tells a missing stretch from the next value.
export type Cadence = 'daily' | 'monthly' | 'irregular';

const MONTH_GAP_SECONDS = 32 * DAY_SECONDS;
const MONTH_SECONDS = 30.44 * DAY_SECONDS;
const IRREGULAR_GAP_FACTOR = 2.5;

function medianStep(points: ChartPoint[]): number {
  const steps: number[] = [];
  const every = Math.max(1, Math.floor(points.length / 2000));
  for (let i = every; i < points.length; i += every) steps.push(points[i]!.seconds - points[i - 1]!.seconds);
  steps.sort((a, b) => a - b);
  return steps[Math.floor(steps.length / 2)] ?? 0;
}

// For each point, whether values are missing between it and the one before: the line breaks there.
export function gapBreaks(points: ChartPoint[], cadence: Cadence): Uint8Array {
  const breaks = new Uint8Array(points.length);
  const longest =
    cadence === 'daily' ? DAY_SECONDS : cadence === 'monthly' ? MONTH_GAP_SECONDS : IRREGULAR_GAP_FACTOR * medianStep(points);
  if (longest <= 0) return breaks;
  for (let i = 1; i < points.length; i++) breaks[i] = points[i]!.seconds - points[i - 1]!.seconds > longest ? 1 : 0;
  return breaks;
}

export type ChartDatum = { time: ChartTime; value: number } | { time: ChartTime };

// The chart data with whitespace entries in every gap, one a missing value, so that a gap takes
// its width on the time axis (the library gives every entry the same width) and the line stays
// broken there. Past a limit of entries a gap keeps one. `slots` gives the point at each entry,
// -1 for whitespace.
export const MAX_WHITESPACE = 100_000;

export function spacedData(
  points: ChartPoint[],
  breaks: Uint8Array,
  cadence: Cadence,
): { data: ChartDatum[]; slots: Int32Array } {
  const step = cadence === 'daily' ? DAY_SECONDS : cadence === 'monthly' ? MONTH_SECONDS : medianStep(points);
  const missing = (i: number) => {
    const gap = points[i]!.seconds - points[i - 1]!.seconds;
    return step > 0 ? Math.max(1, Math.round(gap / step) - 1) : 1;
  };
  let total = 0;
  for (let i = 1; i < points.length; i++) if (breaks[i] === 1) total += missing(i);
  const spread = total <= MAX_WHITESPACE;
  const data: ChartDatum[] = [];
  const slots: number[] = [];
  for (let i = 0; i < points.length; i++) {
    const { time, seconds, value } = points[i]!;
    if (breaks[i] === 1) {
      const before = points[i - 1]!.seconds;
      const count = spread ? missing(i) : 1;
      for (let k = 1; k <= count; k++) {
        const at = before + Math.floor(((seconds - before) * k) / (count + 1));
        data.push({ time: isBusinessDay(time) ? businessDay(at - (((at % DAY_SECONDS) + DAY_SECONDS) % DAY_SECONDS)) : (at as UTCTimestamp) });
        slots.push(-1);
      }
    }
    data.push({ time, value });
    slots.push(i);
  }
  return { data, slots: Int32Array.from(slots) };
}

// The statistic an annual value stands for, from the symbol's leading code ("MAX;B").
export type AnnualStatistic = 'max' | 'mean' | 'min';

export function annualStatistic(symbol: string | null | undefined): AnnualStatistic | null {
  const code = (symbol ?? '').split(';')[0]!.trim().toUpperCase();
  return code === 'MAX' ? 'max' : code === 'MEAN' ? 'mean' : code === 'MIN' ? 'min' : null;
}

// The measurement symbol behind the statistic's code ("B" of "MAX;B"), or the symbol itself.
export function measurementSymbol(symbol: string | null | undefined): string {
  const text = symbol ?? '';
  if (annualStatistic(text) === null) return text;
  const cut = text.indexOf(';');
  return cut < 0 ? '' : text.slice(cut + 1).trim();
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

// The whole series in a 1000 x 280 drawing, broken at its gaps; empty without points.
export function staticPath(points: ChartPoint[], markers = false, breaks?: Uint8Array): string {
  if (points.length === 0) return '';
  let minimum = Infinity;
  let maximum = -Infinity;
  for (const { value } of points) {
    minimum = Math.min(minimum, value);
    maximum = Math.max(maximum, value);
  }
  const range = maximum - minimum || 1;
  const first = points[0]!.seconds;
  const span = points[points.length - 1]!.seconds - first || 1;
  const height = Math.max(1, STATIC_HEIGHT - 16);
  const coordinates: Coordinate[] = [];
  points.forEach(({ seconds, value }, i) => {
    if (breaks?.[i] === 1) coordinates.push(null);
    coordinates.push({
      x: markers && points.length === 1 ? STATIC_WIDTH / 2 : ((seconds - first) / span) * STATIC_WIDTH,
      y: 8 + (1 - (value - minimum) / range) * height,
    });
  });
  return markers ? markerPath(coordinates) : linePath(thinToColumns(coordinates));
}
