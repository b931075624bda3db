// The hydrometric chart's life in its host: made once the host has a size (else the static
// fallback), its overlay path recomputed on animation frames as the view moves, and the tooltip,
// resizes and theme kept up until it is torn down.
import {
  createChart,
  LineSeries,
  LineType,
  type IChartApi,
  type ISeriesApi,
  type MouseEventParams,
} from 'lightweight-charts';
import { useEffect, useRef, useState } from 'react';
import type { TimeBasis } from '../../lib/timeBasis.ts';
import type { HydrometricVariable } from '../../lib/types.ts';
import { valueText } from '../../lib/valueText.ts';
import { colorWithAlpha, readChartColors, watchTheme } from './chartColors.ts';
import {
  fitToHost,
  hideTooltip,
  hiddenCrosshair,
  labelOptions,
  quietSeries,
  scaleOptions,
  showTooltip,
  themedOptions,
  timeLabel,
  visibleView,
} from './chartOptions.ts';
import { timeSeconds, type ChartPoint, type ChartTime } from './chartPoints.ts';
import { measurePlotArea, MIN_HOST, overlayPath, type OverlayInputs } from './hydroOverlay.ts';
import { variableEntry } from './seriesTables.ts';
import type { PlotArea } from './SeriesOverlay.tsx';

const CREATION_FRAMES = 45;

export interface HydroChartInputs extends OverlayInputs {
  variable: HydrometricVariable;
  source: string;
  basis: TimeBasis;
}

interface Drawn {
  points: ChartPoint[];
  fallback: boolean;
  area: PlotArea | null;
  path: string | null;
}

type Stops = (() => void)[];

function makeChart(host: HTMLElement, { points, spaced, variable, basis }: HydroChartInputs) {
  const colors = readChartColors(host);
  let made: IChartApi | null = null;
  const chart = createChart(host, {
    ...themedOptions(colors, colorWithAlpha(colors.line, 0.68)),
    ...scaleOptions,
    width: host.clientWidth,
    height: host.clientHeight,
    autoSize: false,
    leftPriceScale: { visible: true, borderVisible: false, scaleMargins: { top: 0.08, bottom: 0.06 } },
    ...labelOptions(basis, variable, points.length > 0 && typeof points[0]!.time === 'object', visibleView(() => made)),
    handleScroll: { mouseWheel: true, pressedMouseMove: true },
    handleScale: { axisPressedMouseMove: true, mouseWheel: true },
  });
  made = chart;
  try {
    // The overlay draws the line; the chart's own stays undrawn.
    const line = chart.addSeries(LineSeries, {
      ...quietSeries,
      color: 'rgba(0, 0, 0, 0)',
      lineType: LineType.Simple,
      lineVisible: false,
    });
    line.setData(spaced.data);
    chart.timeScale().fitContent();
    return { chart, line };
  } catch (error) {
    chart.remove();
    throw error;
  }
}

function crosshairTooltip(
  host: HTMLElement,
  tooltipOf: () => HTMLElement | null,
  line: ISeriesApi<'Line'>,
  { points, variable, source, basis }: HydroChartInputs,
) {
  const entry = variableEntry(variable);
  // Made at the first hover, not with the chart: a century is 36,525 entries.
  let bySecond: Map<number, number> | null = null;
  const valueAtSecond = (seconds: number) =>
    (bySecond ??= new Map(points.map((point) => [point.seconds, point.value]))).get(seconds);
  return (param: MouseEventParams) => {
    const tooltip = tooltipOf();
    if (tooltip === null) return;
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
}

// Subscribes what keeps the chart live, each with its stop in `stops`.
function keepLive(
  chartOf: () => IChartApi | null,
  host: HTMLElement,
  tooltipOf: () => HTMLElement | null,
  handlers: { scheduleOverlay: () => void; crosshair: (param: MouseEventParams) => void },
  stops: Stops,
) {
  const chart = chartOf()!;
  const { scheduleOverlay, crosshair } = handlers;
  const listen = <K extends keyof HTMLElementEventMap>(
    name: K,
    handler: (event: HTMLElementEventMap[K]) => void,
    options?: AddEventListenerOptions,
  ) => {
    host.addEventListener(name, handler, options);
    stops.push(() => host.removeEventListener(name, handler, options));
  };
  const timeScale = chart.timeScale();
  timeScale.subscribeVisibleLogicalRangeChange(scheduleOverlay);
  stops.push(() => timeScale.unsubscribeVisibleLogicalRangeChange(scheduleOverlay));
  chart.subscribeCrosshairMove(crosshair);
  stops.push(() => chart.unsubscribeCrosshairMove(crosshair));
  listen('wheel', scheduleOverlay, { passive: true });
  listen('pointerup', scheduleOverlay);
  listen('pointermove', (event) => {
    if (event.buttons !== 0) scheduleOverlay();
  });
  listen('mouseleave', () => hideTooltip(tooltipOf()));

  // Every resize refits the whole series into the new width, drawn at once so the plot area is
  // measured after the axes have taken their new widths.
  const resizes = new ResizeObserver(() => {
    const current = chartOf();
    if (current !== null && fitToHost(current, host, true)) scheduleOverlay();
  });
  timeScale.subscribeSizeChange(scheduleOverlay);
  stops.push(() => timeScale.unsubscribeSizeChange(scheduleOverlay));
  resizes.observe(host);
  stops.push(() => resizes.disconnect());
  stops.push(
    watchTheme(() => {
      const next = readChartColors(host);
      chartOf()?.applyOptions(themedOptions(next, colorWithAlpha(next.line, 0.68)));
    }),
  );
}

// New points leave fallback mode and drop the old plot area and path.
function useDrawn(points: ChartPoint[]) {
  const [drawn, setDrawn] = useState<Drawn>({ points, fallback: false, area: null, path: null });
  let current = drawn;
  if (drawn.points !== points) {
    current = { points, fallback: false, area: null, path: null };
    setDrawn(current);
  }
  return [current, setDrawn] as const;
}

export function useHydrometricChart(inputs: HydroChartInputs) {
  const { points, spaced, variable, source, markers, basis } = inputs;
  const hostRef = useRef<HTMLDivElement>(null);
  const tooltipRef = useRef<HTMLDivElement>(null);
  const [drawn, setDrawn] = useDrawn(points);
  const fallback = drawn.fallback;

  useEffect(() => {
    const host = hostRef.current;
    if (host === null || fallback) return;
    const given = { points, spaced, variable, source, markers, basis };
    const tooltipOf = () => tooltipRef.current;
    let made: { chart: IChartApi; line: ISeriesApi<'Line'> } | null = null;
    let creationFrame = 0;
    let overlayFrame = 0;
    let stopped = false;
    const stops: Stops = [];

    const computeOverlay = () => {
      overlayFrame = 0;
      if (made === null) return;
      const path = overlayPath(made.chart, made.line, given);
      const area = measurePlotArea(host);
      setDrawn((state) => (state.points === points ? { ...state, area, path } : state));
    };
    const scheduleOverlay = () => {
      if (overlayFrame === 0) overlayFrame = requestAnimationFrame(computeOverlay);
    };
    const teardown = () => {
      stopped = true;
      cancelAnimationFrame(creationFrame);
      cancelAnimationFrame(overlayFrame);
      stops.splice(0).forEach((stop) => stop());
      made?.chart.remove();
      made = null;
    };
    const enterFallback = () => {
      teardown();
      setDrawn((state) => (state.points === points ? { ...state, fallback: true, area: null, path: null } : state));
    };
    const build = () => {
      made = makeChart(host, given);
      const crosshair = crosshairTooltip(host, tooltipOf, made.line, given);
      keepLive(() => made?.chart ?? null, host, tooltipOf, { scheduleOverlay, crosshair }, stops);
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
  }, [points, spaced, variable, fallback, source, markers, basis, setDrawn]);

  return { hostRef, tooltipRef, fallback, area: fallback ? null : drawn.area, path: fallback ? null : drawn.path };
}
