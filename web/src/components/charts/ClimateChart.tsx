// One climate variable as a curved line, recoloured with the theme.
import { createChart, LineSeries, LineType, type MouseEventParams } from 'lightweight-charts';
import { useEffect, useMemo, useRef } from 'react';
import type { ClimateSeries } from '../../lib/types.ts';
import { VariableCatalog } from '../../lib/variableCatalog.ts';
import { readChartColors, watchTheme } from './chartColors.ts';
import { hideTooltip, hiddenCrosshair, quietSeries, scaleOptions, showTooltip, themedOptions, timeLabel } from './chartOptions.ts';
import { climateChartPoints, timeSeconds, type ChartPoint, type ChartTime } from './chartPoints.ts';
import { ChartFrame } from './ChartFrame.tsx';
import { ChartTooltip } from './ChartTooltip.tsx';
import { valueText } from './seriesTables.ts';

interface ClimateChartProps {
  series: ClimateSeries | null;
  variable: string;
  emptyMessage: string;
}

export function climateVariableEntry(variable: string) {
  return (
    VariableCatalog.climate.find((entry) => entry.value === variable) ??
    VariableCatalog.climate[0] ?? { value: variable, label: variable, shortLabel: variable, unit: '' }
  );
}

export function ClimateChart({ series, variable, emptyMessage }: ClimateChartProps) {
  const entry = climateVariableEntry(variable);
  const points = series?.points;
  const chartPoints = useMemo(() => climateChartPoints(points ?? [], variable), [points, variable]);
  return (
    <ChartFrame label={entry.label} unit={entry.unit}>
      {chartPoints.length === 0 || series === null ? (
        <div className="data-empty">{emptyMessage}</div>
      ) : (
        <ClimatePlot points={chartPoints} series={series} variable={variable} />
      )}
    </ChartFrame>
  );
}

function ClimatePlot({ points, series, variable }: { points: ChartPoint[]; series: ClimateSeries; variable: string }) {
  const hostRef = useRef<HTMLDivElement>(null);
  const tooltipRef = useRef<HTMLDivElement>(null);

  useEffect(() => {
    const host = hostRef.current;
    if (host === null) return;
    const entry = climateVariableEntry(variable);
    const bySecond = new Map(points.map((point) => [point.seconds, point]));

    const colors = readChartColors(host);
    const chart = createChart(host, {
      ...themedOptions(colors, colors.line),
      ...scaleOptions,
      autoSize: true,
    });
    // One observation makes no line: it is drawn as a marker.
    const line = chart.addSeries(LineSeries, {
      ...quietSeries,
      color: colors.line,
      lineType: LineType.Curved,
      pointMarkersVisible: points.length === 1,
      pointMarkersRadius: 4,
    });
    line.setData(points.map(({ time, value }) => ({ time, value })));
    chart.timeScale().fitContent();

    const crosshair = (param: MouseEventParams) => {
      const tooltip = tooltipRef.current;
      if (tooltip === null) return;
      if (hiddenCrosshair(param.point, param.time)) return hideTooltip(tooltip);
      const time = param.time as ChartTime;
      const datum = param.seriesData.get(line);
      const kept = bySecond.get(timeSeconds(time));
      const value = datum !== undefined && 'value' in datum ? datum.value : kept?.value;
      const unit = entry.unit === '' ? '' : ` ${entry.unit}`;
      showTooltip(
        tooltip,
        host,
        param.point!,
        {
          time: timeLabel(time),
          value: `${entry.shortLabel} ${value === undefined ? '—' : `${valueText(value)}${unit}`}`,
          source: kept?.source || series.source,
        },
        180,
      );
    };
    chart.subscribeCrosshairMove(crosshair);
    const leave = () => hideTooltip(tooltipRef.current);
    host.addEventListener('mouseleave', leave);
    const stopTheme = watchTheme(() => {
      const next = readChartColors(host);
      chart.applyOptions(themedOptions(next, next.line));
      line.applyOptions({ color: next.line });
    });
    return () => {
      stopTheme();
      host.removeEventListener('mouseleave', leave);
      chart.unsubscribeCrosshairMove(crosshair);
      chart.remove();
    };
  }, [points, series, variable]);

  return (
    <div ref={hostRef} className="chart-canvas">
      <ChartTooltip ref={tooltipRef} />
    </div>
  );
}
