// One hydrometric variable: a transparent chart series for the scales, crosshair and tooltip,
// with the visible line drawn by the overlay in the chart's coordinates.
import {
  createChart,
  LineSeries,
  LineType,
  type IChartApi,
  type Logical,
  type ISeriesApi,
  type MouseEventParams,
} from 'lightweight-charts';
import { useEffect, useMemo, useRef, useState } from 'react';
import { hydroTimeBasis, UTC_BASIS, type TimeBasis } from '../../lib/timeBasis.ts';
import type { HydrometricVariable, RecordType, StationSeries } from '../../lib/types.ts';
import { valueText } from '../../lib/valueText.ts';
import { variableEntry, type HydrometricViewProps } from './seriesTables.ts';
import { AnnualChart } from './AnnualChart.tsx';
import { colorWithAlpha, readChartColors, watchTheme } from './chartColors.ts';
import {
  hideTooltip,
  hiddenCrosshair,
  labelOptions,
  quietSeries,
  scaleOptions,
  showTooltip,
  themedOptions,
  timeLabel,
} from './chartOptions.ts';
import {
  columnPicks,
  gapBreaks,
  hydroChartPoints,
  linePath,
  markerPath,
  spacedData,
  staticPath,
  timeSeconds,
  type Cadence,
  type ChartPoint,
  type ChartTime,
} from './chartPoints.ts';
import { ChartFrame } from './ChartFrame.tsx';
import { ChartTooltip } from './ChartTooltip.tsx';
import { SeriesOverlay, type PlotArea } from './SeriesOverlay.tsx';

const MIN_HOST = 8;
const CREATION_FRAMES = 45;

interface HydrometricChartProps {
  series: StationSeries | null;
  variables: HydrometricVariable[];
  // What the points are, which decides how they are drawn.
  recordType: RecordType;
  emptyMessage: string;
}

const isAnnual = (recordType: RecordType) => recordType === 'annualPeaks' || recordType === 'annualStatistics';

const CADENCES: Record<RecordType, Cadence> = {
  dailyMeans: 'daily',
  monthlyMeans: 'monthly',
  unitValues: 'irregular',
  annualPeaks: 'irregular',
  annualStatistics: 'irregular',
};

export function HydrometricChart({ series, variables, recordType, emptyMessage }: HydrometricChartProps) {
  const variable = variables[0] ?? 'discharge';
  if (isAnnual(recordType)) {
    return <AnnualChart series={series} variable={variable} recordType={recordType} emptyMessage={emptyMessage} />;
  }
  return <LineChart series={series} variable={variable} recordType={recordType} emptyMessage={emptyMessage} />;
}

function LineChart({ series, variable, recordType, emptyMessage }: HydrometricViewProps) {
  const entry = variableEntry(variable);
  const points = series?.points;
  const days = recordType === 'dailyMeans';
  const basis = useMemo(() => (days ? UTC_BASIS : hydroTimeBasis(points ?? [])), [points, days]);
  const chartPoints = useMemo(() => hydroChartPoints(points ?? [], variable, { days, basis }), [points, variable, days, basis]);
  const breaks = useMemo(() => gapBreaks(chartPoints, CADENCES[recordType]), [chartPoints, recordType]);
  // One point makes no line: it is drawn as a marker.
  const markers = chartPoints.length === 1;
  const fixedPath = useMemo(() => staticPath(chartPoints, markers, breaks), [chartPoints, markers, breaks]);
  const spaced = useMemo(() => spacedData(chartPoints, breaks, CADENCES[recordType]), [chartPoints, breaks, recordType]);
  return (
    <ChartFrame label={entry.label} unit={entry.unit}>
      {chartPoints.length === 0 ? (
        <div className="data-empty">{emptyMessage}</div>
      ) : (
        <HydrometricPlot
          points={chartPoints}
          spaced={spaced}
          variable={variable}
          staticPath={fixedPath}
          source={series?.source ?? ''}
          markers={markers}
          basis={basis}
        />
      )}
    </ChartFrame>
  );
}

// The largest canvas in the host, relative to it; none while it is too small.
function measurePlotArea(host: HTMLElement): PlotArea | null {
  let largest: HTMLCanvasElement | null = null;
  for (const canvas of host.querySelectorAll('canvas')) {
    if (largest === null || canvas.clientWidth * canvas.clientHeight > largest.clientWidth * largest.clientHeight) {
      largest = canvas;
    }
  }
  if (largest === null || largest.clientWidth < MIN_HOST || largest.clientHeight < MIN_HOST) return null;
  const outer = host.getBoundingClientRect();
  const inner = largest.getBoundingClientRect();
  return { top: inner.top - outer.top, left: inner.left - outer.left, width: inner.width, height: inner.height };
}

interface PlotProps {
  points: ChartPoint[];
  spaced: ReturnType<typeof spacedData>;
  variable: HydrometricVariable;
  staticPath: string;
  source: string;
  markers: boolean;
  basis: TimeBasis;
}

function HydrometricPlot({ points, spaced, variable, staticPath: fixedPath, source, markers, basis }: PlotProps) {
  const hostRef = useRef<HTMLDivElement>(null);
  const tooltipRef = useRef<HTMLDivElement>(null);
  const [drawn, setDrawn] = useState<{ points: ChartPoint[]; fallback: boolean; area: PlotArea | null; path: string | null }>({
    points,
    fallback: false,
    area: null,
    path: null,
  });
  // New points leave fallback mode and drop the old plot area and path.
  let current = drawn;
  if (drawn.points !== points) {
    current = { points, fallback: false, area: null, path: null };
    setDrawn(current);
  }
  const fallback = current.fallback;
  const entry = variableEntry(variable);

  useEffect(() => {
    const host = hostRef.current;
    if (host === null || fallback) return;
    let chart: IChartApi | null = null;
    let line: ISeriesApi<'Line'> | null = null;
    let creationFrame = 0;
    let overlayFrame = 0;
    let stopped = false;
    const stops: (() => void)[] = [];
    // Made at the first hover, not with the chart: a century is 36,525 entries.
    let bySecond: Map<number, number> | null = null;
    const valueAtSecond = (seconds: number) =>
      (bySecond ??= new Map(points.map((point) => [point.seconds, point.value]))).get(seconds);

    const computeOverlay = () => {
      overlayFrame = 0;
      if (chart === null || line === null) return;
      const timeScale = chart.timeScale();
      const series = line;
      // The series' entries stand at logical indices 0, 1, 2...: only those in view are placed,
      // by index, which is plain arithmetic where a search by time is not. Whitespace entries
      // stand in the gaps and break the line. In each run of values a pixel column keeps its
      // first, lowest, highest and last value, and only those are given a height.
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
      const path = markers ? markerPath(coordinates) : linePath(coordinates);
      const area = measurePlotArea(host);
      setDrawn((state) => (state.points === points ? { ...state, area, path } : state));
    };
    const scheduleOverlay = () => {
      if (overlayFrame === 0) overlayFrame = requestAnimationFrame(computeOverlay);
    };
    const listen = <K extends keyof HTMLElementEventMap>(
      name: K,
      handler: (event: HTMLElementEventMap[K]) => void,
      options?: AddEventListenerOptions,
    ) => {
      host.addEventListener(name, handler, options);
      stops.push(() => host.removeEventListener(name, handler, options));
    };

    const crosshair = (param: MouseEventParams) => {
      const tooltip = tooltipRef.current;
      if (tooltip === null || line === null) return;
      if (hiddenCrosshair(param.point, param.time)) return hideTooltip(tooltip);
      const time = param.time as ChartTime;
      const datum = param.seriesData.get(line);
      const value = datum !== undefined && 'value' in datum ? datum.value : valueAtSecond(timeSeconds(time));
      showTooltip(
        tooltip,
        host,
        param.point!,
        { time: timeLabel(time, basis), value: `${entry.label} ${valueText(value ?? null, variable)} ${entry.unit}`, source },
        160,
      );
    };

    const teardown = () => {
      stopped = true;
      cancelAnimationFrame(creationFrame);
      cancelAnimationFrame(overlayFrame);
      stops.splice(0).forEach((stop) => stop());
      chart?.remove();
      chart = null;
      line = null;
    };
    const enterFallback = () => {
      teardown();
      setDrawn((state) => (state.points === points ? { ...state, fallback: true, area: null, path: null } : state));
    };

    const build = () => {
      const colors = readChartColors(host);
      chart = createChart(host, {
        ...themedOptions(colors, colorWithAlpha(colors.line, 0.68)),
        ...scaleOptions,
        width: host.clientWidth,
        height: host.clientHeight,
        autoSize: false,
        leftPriceScale: { visible: true, borderVisible: false, scaleMargins: { top: 0.08, bottom: 0.06 } },
        ...labelOptions(basis, variable, points.length > 0 && typeof points[0]!.time === 'object'),
        handleScroll: { mouseWheel: true, pressedMouseMove: true },
        handleScale: { axisPressedMouseMove: true, mouseWheel: true },
      });
      // The overlay draws the line; the chart's own stays undrawn.
      line = chart.addSeries(LineSeries, {
        ...quietSeries,
        color: 'rgba(0, 0, 0, 0)',
        lineType: LineType.Simple,
        lineVisible: false,
      });
      line.setData(spaced.data);
      chart.timeScale().fitContent();

      const timeScale = chart.timeScale();
      timeScale.subscribeVisibleLogicalRangeChange(scheduleOverlay);
      stops.push(() => timeScale.unsubscribeVisibleLogicalRangeChange(scheduleOverlay));
      chart.subscribeCrosshairMove(crosshair);
      const made = chart;
      stops.push(() => made.unsubscribeCrosshairMove(crosshair));
      listen('wheel', scheduleOverlay, { passive: true });
      listen('pointerup', scheduleOverlay);
      listen('pointermove', (event) => {
        if (event.buttons !== 0) scheduleOverlay();
      });
      listen('mouseleave', () => hideTooltip(tooltipRef.current));

      // Every resize refits the whole series into the new width, drawn at once so the plot
      // area is measured after the axes have taken their new widths.
      const resizes = new ResizeObserver(() => {
        const [width, height] = [host.clientWidth, host.clientHeight];
        if (chart === null || width <= 1 || height <= 1) return;
        chart.resize(width, height, true);
        chart.timeScale().fitContent();
        scheduleOverlay();
      });
      timeScale.subscribeSizeChange(scheduleOverlay);
      stops.push(() => timeScale.unsubscribeSizeChange(scheduleOverlay));
      resizes.observe(host);
      stops.push(() => resizes.disconnect());
      stops.push(
        watchTheme(() => {
          const next = readChartColors(host);
          chart?.applyOptions(themedOptions(next, colorWithAlpha(next.line, 0.68)));
        }),
      );
      scheduleOverlay();
    };

    const tryCreate = (frame: number) => {
      creationFrame = 0;
      if (stopped) return;
      if (host.clientWidth >= MIN_HOST && host.clientHeight >= MIN_HOST) {
        try {
          build();
        } catch {
          enterFallback();
        }
        return;
      }
      if (frame >= CREATION_FRAMES) return enterFallback();
      creationFrame = requestAnimationFrame(() => tryCreate(frame + 1));
    };
    tryCreate(0);
    return teardown;
  }, [points, spaced, variable, fallback, source, entry, markers, basis]);

  return (
    <div ref={hostRef} className="chart-canvas" data-chart-mode={fallback ? 'fallback' : 'chart'}>
      <SeriesOverlay
        variable={variable}
        pointCount={points.length}
        markers={markers}
        staticPath={fixedPath}
        plotArea={fallback ? null : current.area}
        path={fallback ? null : current.path}
      />
      <ChartTooltip ref={tooltipRef} />
    </div>
  );
}
