// What both series charts share: options from the theme's colours, the tooltip's time label
// and its placement.
import { ColorType, CrosshairMode, type ChartOptions, type DeepPartial, type LineSeriesOptions } from 'lightweight-charts';
import type { ChartColors } from './chartColors.ts';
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

export function timeLabel(time: ChartTime): string {
  const date = new Date(timeSeconds(time) * 1000);
  if (isBusinessDay(time)) {
    return date.toLocaleDateString(undefined, { timeZone: 'UTC', year: 'numeric', month: 'short', day: 'numeric' });
  }
  return date.toLocaleString();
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
