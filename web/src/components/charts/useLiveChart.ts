// The set-up of a chart the library draws itself (the annual and climate charts): made in the
// host with the theme's colours and the shared scales, sized to the host, and kept live until torn
// down.
import {
  createChart,
  type ChartOptions,
  type DeepPartial,
  type IChartApi,
  type MouseEventParams,
} from 'lightweight-charts';
import { useEffect, useRef } from 'react';
import { readChartColors, type ChartColors } from './chartColors.ts';
import { keepChartLive, scaleOptions, themedOptions, visibleView, type AxisView } from './chartOptions.ts';

export interface LiveSeries {
  crosshair: (param: MouseEventParams) => void;
  // Gives the series the theme's new colours; the chart's own are applied before.
  recolour: (colors: ChartColors) => void;
}

export interface LiveChartSetUp {
  // Beyond the theme's colours and the shared scales.
  options: DeepPartial<ChartOptions>;
  addSeries: (chart: IChartApi, colors: ChartColors) => LiveSeries;
}

// `setUp` is made again whenever what the chart shows changes (memoised by the caller); the
// tooltip getter gives the element drawn by `ChartTooltip` with the returned ref, the view getter
// what the chart's time axis shows once it is drawn.
export function useLiveChart(
  setUp: (host: HTMLElement, tooltip: () => HTMLElement | null, view: () => AxisView | null) => LiveChartSetUp,
) {
  const hostRef = useRef<HTMLDivElement>(null);
  const tooltipRef = useRef<HTMLDivElement>(null);

  useEffect(() => {
    const host = hostRef.current;
    if (host === null) return;
    const tooltip = () => tooltipRef.current;
    let made: IChartApi | null = null;
    const { options, addSeries } = setUp(
      host,
      tooltip,
      visibleView(() => made),
    );
    const colors = readChartColors(host);
    const chart = createChart(host, {
      ...themedOptions(colors, colors.line),
      ...scaleOptions,
      ...options,
      // The host's layout size: the library's own sizing reads client rectangles, which a CSS
      // zoom of the page enlarges.
      width: host.clientWidth,
      height: host.clientHeight,
      autoSize: false,
    });
    made = chart;
    const { crosshair, recolour } = addSeries(chart, colors);
    chart.timeScale().fitContent();
    return keepChartLive(chart, host, tooltip, crosshair, () => {
      const next = readChartColors(host);
      chart.applyOptions(themedOptions(next, next.line));
      recolour(next);
    });
  }, [setUp]);

  return { hostRef, tooltipRef };
}
