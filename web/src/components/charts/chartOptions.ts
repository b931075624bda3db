// What both series charts share: options from the theme's colours, the tooltip's time label
// and its placement.
import {
  ColorType,
  CrosshairMode,
  TickMarkType,
  type ChartOptions,
  type DeepPartial,
  type IChartApi,
  type LineSeriesOptions,
  type MouseEventParams,
  type Time,
} from 'lightweight-charts';
import { civilDate, clockDateText, clockText, monthName, timeWithBasis, type TimeBasis } from '../../lib/timeBasis.ts';
import { valueText, type ValueKind } from '../../lib/valueText.ts';
import { watchTheme, type ChartColors } from './chartColors.ts';
import { isBusinessDay, timeSeconds, type ChartTime } from './chartPoints.ts';

export function themedOptions(colors: ChartColors, crosshair: string): DeepPartial<ChartOptions> {
  const line = { color: crosshair, labelBackgroundColor: colors.text };
  return {
    layout: {
      background: { type: ColorType.Solid, color: colors.background },
      textColor: colors.text,
      fontFamily: colors.fontFamily,
      fontSize: 12,
      attributionLogo: false,
    },
    grid: { vertLines: { color: colors.grid }, horzLines: { color: colors.grid } },
    crosshair: { mode: CrosshairMode.Magnet, vertLine: line, horzLine: line },
  };
}

export const scaleOptions: DeepPartial<ChartOptions> = {
  rightPriceScale: { visible: false },
  leftPriceScale: { visible: true, borderVisible: false },
  // Fixed edges keep the first and last time labels inside the axis instead of cut in half.
  timeScale: { borderVisible: false, timeVisible: true, fixLeftEdge: true, fixRightEdge: true },
};

export const quietSeries: Partial<LineSeriesOptions> = {
  lineWidth: 2,
  priceScaleId: 'left',
  title: '',
  lastValueVisible: false,
  priceLineVisible: false,
};

// A point's time as its tooltip and the crosshair label both write it: a day as its date, a
// time with the basis named.
export function timeLabel(time: ChartTime, basis: TimeBasis): string {
  return isBusinessDay(time) ? clockDateText(timeSeconds(time)) : timeWithBasis(time, basis);
}

const DAY_SECONDS = 86_400;

// The finest mark a span of time on view names: years over two years, months over three months,
// days over three days, else the clock.
function finestMark(spanSeconds: number): TickMarkType {
  if (spanSeconds >= 2 * 365 * DAY_SECONDS) return TickMarkType.Year;
  if (spanSeconds >= 90 * DAY_SECONDS) return TickMarkType.Month;
  if (spanSeconds >= 3 * DAY_SECONDS) return TickMarkType.DayOfMonth;
  return TickMarkType.Time;
}

// The room the library keeps for one time label at the axis's 12 px font: (12 + 4) * 5 px.
const LABEL_PIXELS = 80;

// The seconds between two marks one step coarser than a mark of this type.
function coarserPeriod(type: TickMarkType): number {
  if (type === TickMarkType.Month) return 365 * DAY_SECONDS;
  if (type === TickMarkType.DayOfMonth) return 28 * DAY_SECONDS;
  return DAY_SECONDS;
}

// The library sets a finer mark wherever a label's room is left beside the coarser ones, so where
// two coarser marks lie closer than two labels the finer ones show only past the last of them,
// where they read as another date ("Aug 1 | Aug 2 | 18:00"): such marks go unlabelled.
function fitsBetweenCoarser(type: TickMarkType, spanSeconds: number, widthPixels: number): boolean {
  if (type === TickMarkType.Year) return true;
  return (coarserPeriod(type) / spanSeconds) * widthPixels >= 2 * LABEL_PIXELS;
}

// What an axis shows: its seconds on view and its width in pixels.
export interface AxisView {
  spanSeconds: number;
  widthPixels: number | null;
}

// Axis labels that say which year they are in: a year mark is the year, a month mark the month
// and year, a day mark the month and day, a time mark the clock. A mark finer than the span on
// view names (the library adds one near the right edge: "Sep 2020 | Dec 24"), or too fine to
// stand between the coarser marks at the axis's width, goes unlabelled.
export function tickLabel(
  time: ChartTime,
  type: TickMarkType,
  spanSeconds: number | null = null,
  widthPixels: number | null = null,
): string {
  if (spanSeconds !== null && type > finestMark(spanSeconds)) return '';
  if (spanSeconds !== null && widthPixels !== null && !fitsBetweenCoarser(type, spanSeconds, widthPixels)) return '';
  const seconds = timeSeconds(time);
  const { year, month, day } = civilDate(seconds);
  switch (type) {
    case TickMarkType.Year:
      return String(year);
    case TickMarkType.Month:
      return `${monthName(month)} ${year}`;
    case TickMarkType.DayOfMonth:
      return `${monthName(month)} ${day}`;
    default:
      return clockText(seconds).slice(11);
  }
}

// The span and width on view of a chart made later: the axis labels are asked for once it is drawn.
export function visibleView(chart: () => IChartApi | null): () => AxisView | null {
  return () => {
    const scale = chart()?.timeScale();
    const range = scale?.getVisibleRange();
    if (!scale || !range) return null;
    const width = scale.width();
    return {
      spanSeconds: timeSeconds(range.to as ChartTime) - timeSeconds(range.from as ChartTime),
      widthPixels: width > 0 ? width : null,
    };
  };
}

// The time and price formats of a chart of one series: the crosshair reads as the tooltip does,
// and the value axis at the data's precision.
export function labelOptions(
  basis: TimeBasis,
  kind: ValueKind,
  days: boolean,
  view: () => AxisView | null = () => null,
): DeepPartial<ChartOptions> {
  return {
    localization: {
      timeFormatter: (time: Time) => timeLabel(time as ChartTime, basis),
      priceFormatter: (price: number) => valueText(price, kind),
    },
    timeScale: {
      ...scaleOptions.timeScale,
      timeVisible: !days,
      secondsVisible: false,
      tickMarkFormatter: (time: Time, type: TickMarkType) => {
        const shown = view();
        return tickLabel(time as ChartTime, type, shown?.spanSeconds ?? null, shown?.widthPixels ?? null);
      },
    },
  };
}

// Right of the pointer, above it, kept 8 px inside the host.
export function tooltipPlace(
  point: { x: number; y: number },
  host: { width: number },
  tooltip: { width: number; height: number },
) {
  return {
    left: Math.max(8, Math.min(point.x + 16, host.width - tooltip.width - 8)),
    top: Math.max(8, point.y - tooltip.height - 8),
  };
}

export function tooltipSize(element: HTMLElement, assumedWidth: number) {
  const width = element.offsetWidth;
  const height = element.offsetHeight;
  return width > 0 && height > 0 ? { width, height } : { width: assumedWidth, height: 70 };
}

export interface TooltipTexts {
  time: string;
  value: string;
  source: string;
}

// Fills and places the tooltip element drawn by `ChartTooltip`.
export function showTooltip(
  tooltip: HTMLElement,
  host: HTMLElement,
  point: { x: number; y: number },
  texts: TooltipTexts,
  assumedWidth: number,
) {
  const [time, value, source] = Array.from(tooltip.children) as [HTMLElement, HTMLElement, HTMLElement];
  time.textContent = texts.time;
  value.textContent = texts.value;
  source.textContent = texts.source;
  tooltip.hidden = false;
  // Measured at the left edge, where it may take the host's whole width less the margins: further
  // right it would be measured squeezed and then drawn wider than the room left of the edge.
  tooltip.style.left = '8px';
  const place = tooltipPlace(point, { width: host.clientWidth }, tooltipSize(tooltip, assumedWidth));
  tooltip.style.left = `${place.left}px`;
  tooltip.style.top = `${place.top}px`;
}

export function hideTooltip(tooltip: HTMLElement | null) {
  if (tooltip !== null) tooltip.hidden = true;
}

export function hiddenCrosshair(point: { x: number; y: number } | undefined, time: unknown): boolean {
  return point === undefined || point.x < 0 || point.y < 0 || time === undefined;
}

// Sizes the chart to its host's layout (client rectangles are zoomed by a CSS zoom of the page,
// the chart is laid out in the page's own pixels) and refits the whole series into it; false while
// the host has no room.
export function fitToHost(chart: IChartApi, host: HTMLElement, repaint = false): boolean {
  const [width, height] = [host.clientWidth, host.clientHeight];
  if (width <= 1 || height <= 1) return false;
  chart.resize(width, height, repaint);
  chart.timeScale().fitContent();
  return true;
}

// What a chart drawn by the library itself keeps up: the tooltip on the crosshair and gone when
// the pointer leaves, the chart sized to the host's layout and the whole series refitted on every
// resize, and the theme's colours.
// Yields the teardown, which removes the chart too.
export function keepChartLive(
  chart: IChartApi,
  host: HTMLElement,
  tooltip: () => HTMLElement | null,
  crosshair: (param: MouseEventParams) => void,
  recolour: () => void,
): () => void {
  chart.subscribeCrosshairMove(crosshair);
  const leave = () => hideTooltip(tooltip());
  host.addEventListener('mouseleave', leave);
  const resizes = new ResizeObserver(() => fitToHost(chart, host));
  resizes.observe(host);
  const stopTheme = watchTheme(recolour);
  return () => {
    stopTheme();
    resizes.disconnect();
    host.removeEventListener('mouseleave', leave);
    chart.unsubscribeCrosshairMove(crosshair);
    chart.remove();
  };
}
