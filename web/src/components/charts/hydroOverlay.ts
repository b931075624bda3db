// Where the hydrometric overlay lies and what it draws: the chart's plot area in its host, and
// the path of the points in view in the chart's own coordinates.
import type { IChartApi, ISeriesApi, Logical } from 'lightweight-charts';
import { cssZoomOf } from '../../lib/cssZoom.ts';
import { columnPicks, linePath, markerPath, type ChartPoint, type spacedData } from './chartPoints.ts';
import type { PlotArea } from './SeriesOverlay.tsx';

// Below this a host or a plot area is too small to draw in.
export const MIN_HOST = 8;

// The largest canvas in the host, relative to it; none while it is too small.
export function measurePlotArea(host: HTMLElement): PlotArea | null {
  let largest: HTMLCanvasElement | null = null;
  for (const canvas of host.querySelectorAll('canvas')) {
    if (largest === null || canvas.clientWidth * canvas.clientHeight > largest.clientWidth * largest.clientHeight) {
      largest = canvas;
    }
  }
  if (largest === null || largest.clientWidth < MIN_HOST || largest.clientHeight < MIN_HOST) return null;
  // In the host's own pixels, which the overlay is laid out in: client rectangles are zoomed.
  const zoom = cssZoomOf(host);
  const outer = host.getBoundingClientRect();
  const inner = largest.getBoundingClientRect();
  return {
    top: (inner.top - outer.top) / zoom,
    left: (inner.left - outer.left) / zoom,
    width: inner.width / zoom,
    height: inner.height / zoom,
  };
}

export interface OverlayInputs {
  points: ChartPoint[];
  spaced: ReturnType<typeof spacedData>;
  // Points drawn as dots rather than joined.
  markers: boolean;
}

// The series' entries stand at logical indices 0, 1, 2...: only those in view are placed, by
// index, which is plain arithmetic where a search by time is not. Whitespace entries stand in
// the gaps and break the line. In each run of values a pixel column keeps its first, lowest,
// highest and last value, and only those are given a height.
export function overlayPath(chart: IChartApi, series: ISeriesApi<'Line'>, { points, spaced, markers }: OverlayInputs): string {
  const timeScale = chart.timeScale();
  const { slots } = spaced;
  const range = timeScale.getVisibleLogicalRange();
  const from = Math.max(0, Math.floor(range?.from ?? 0) - 1);
  const to = Math.min(slots.length - 1, Math.ceil(range?.to ?? slots.length) + 1);
  const coordinates: ({ x: number; y: number } | null)[] = [];
  const placeRun = (start: number, end: number) => {
    const xs = new Float64Array(end - start);
    for (let i = 0; i < xs.length; i++) xs[i] = timeScale.logicalToCoordinate((start + i) as Logical) ?? Number.NaN;
    const valueAt = (i: number) => points[slots[start + i]!]!.value;
    const picks = markers ? xs.map((_, i) => i) : columnPicks(xs.length, (i) => Math.floor(xs[i]!), valueAt);
    for (const i of picks) {
      const y = series.priceToCoordinate(valueAt(i));
      coordinates.push(y === null || Number.isNaN(xs[i]!) ? null : { x: xs[i]!, y });
    }
    coordinates.push(null);
  };
  let runStart = -1;
  for (let logical = from; logical <= to; logical++) {
    if (slots[logical]! >= 0) {
      if (runStart < 0) runStart = logical;
    } else if (runStart >= 0) {
      placeRun(runStart, logical);
      runStart = -1;
    }
  }
  if (runStart >= 0) placeRun(runStart, to + 1);
  return markers ? markerPath(coordinates) : linePath(coordinates);
}
