// One climate variable as a curved line, or a total as bars, recoloured with the theme.
import { HistogramSeries, LineSeries, LineType, type IChartApi, type MouseEventParams } from 'lightweight-charts';
import { useCallback, useMemo } from 'react';
import { climateTimeBasis, type TimeBasis } from '../../lib/timeBasis.ts';
import type { ClimateSeries } from '../../lib/types.ts';
import { valueText } from '../../lib/valueText.ts';
import { VariableCatalog } from '../../lib/variableCatalog.ts';
import type { ChartColors } from './chartColors.ts';
import * as chartOptions from './chartOptions.ts';
import {
  climateChartPoints,
  gapBreaks,
  isBusinessDay,
  timeSeconds,
  spacedData,
  type ChartPoint,
  type ChartTime,
} from './chartPoints.ts';
import { ChartFrame } from './ChartFrame.tsx';
import { ChartTooltip } from './ChartTooltip.tsx';
import { useLiveChart, type LiveSeries } from './useLiveChart.ts';

interface ClimateChartProps {
  series: ClimateSeries | null;
  variable: string;
  emptyMessage: string;
  // The station record's zone, which names the clock of local times.
  stationZone?: string | null;
}

export function climateVariableEntry(variable: string) {
  return (
    VariableCatalog.climate.find((entry) => entry.value === variable) ??
    VariableCatalog.climate[0] ?? { value: variable, label: variable, shortLabel: variable, unit: '' }
  );
}

export function ClimateChart({ series, variable, emptyMessage, stationZone = null }: ClimateChartProps) {
  const entry = climateVariableEntry(variable);
  const points = series?.points;
  const chartPoints = useMemo(() => climateChartPoints(points ?? [], variable), [points, variable]);
  const basis = useMemo(
    () => climateTimeBasis((points ?? []).map((point) => point.localDate).slice(0, 1), stationZone),
    [points, stationZone],
  );
  return (
    <ChartFrame label={entry.label} unit={entry.unit}>
      {chartPoints.length === 0 || series === null ? (
        <div className="data-empty">{emptyMessage}</div>
      ) : (
        <ClimatePlot points={chartPoints} series={series} variable={variable} basis={basis} />
      )}
    </ChartFrame>
  );
}

interface ClimatePlotProps {
  points: ChartPoint[];
  series: ClimateSeries;
  variable: string;
  basis: TimeBasis;
}

// Amounts that add up over the period are read as bars from zero.
const TOTALS = new Set(['totalPrecip', 'totalRain', 'totalSnow', 'precipAmount']);
export const drawnAsBars = (variable: string) => TOTALS.has(variable);

function addClimateSeries(chart: IChartApi, colors: ChartColors, points: ChartPoint[], variable: string) {
  if (drawnAsBars(variable)) {
    const bars = chart.addSeries(HistogramSeries, {
      priceScaleId: 'left',
      color: colors.line,
      base: 0,
      lastValueVisible: false,
      priceLineVisible: false,
    });
    bars.setData(points.map((point) => ({ time: point.time, value: point.value })));
    return bars;
  }
  // One observation makes no line: it is drawn as a marker.
  const line = chart.addSeries(LineSeries, {
    ...chartOptions.quietSeries,
    color: colors.line,
    lineType: LineType.Curved,
    pointMarkersVisible: points.length === 1,
    pointMarkersRadius: 4,
  });
  // Missing days or hours leave the line broken.
  const cadence = isBusinessDay(points[0]!.time) ? 'daily' : 'irregular';
  line.setData(spacedData(points, gapBreaks(points, cadence), cadence).data);
  return line;
}

// One curved line (a marker alone for one observation) or bars; the tooltip reads the point's
// own source.
function climateSeries(host: HTMLElement, tooltipOf: () => HTMLElement | null, { points, series, variable, basis }: ClimatePlotProps) {
  const entry = climateVariableEntry(variable);
  const bySecond = new Map(points.map((point) => [point.seconds, point]));
  return (chart: IChartApi, colors: ChartColors): LiveSeries => {
    const line = addClimateSeries(chart, colors, points, variable);
    const crosshair = (param: MouseEventParams) => {
      const tooltip = tooltipOf();
      if (tooltip === null) return;
      if (chartOptions.hiddenCrosshair(param.point, param.time)) return chartOptions.hideTooltip(tooltip);
      const time = param.time as ChartTime;
      const datum = param.seriesData.get(line);
      const kept = bySecond.get(timeSeconds(time));
      const value = datum !== undefined && 'value' in datum ? datum.value : kept?.value;
      const unit = entry.unit === '' ? '' : ` ${entry.unit}`;
      chartOptions.showTooltip(
        tooltip,
        host,
        param.point!,
        {
          time: chartOptions.timeLabel(time, basis),
          value: `${entry.shortLabel} ${value === undefined ? '—' : `${valueText(value)}${unit}`}`,
          source: kept?.source || series.source,
        },
        180,
      );
    };
    return { crosshair, recolour: (next) => line.applyOptions({ color: next.line }) };
  };
}

function ClimatePlot({ points, series, variable, basis }: ClimatePlotProps) {
  const setUp = useCallback(
    (host: HTMLElement, tooltip: () => HTMLElement | null, view: () => chartOptions.AxisView | null) => ({
      options: chartOptions.labelOptions(basis, 'climate', isBusinessDay(points[0]!.time), view),
      addSeries: climateSeries(host, tooltip, { points, series, variable, basis }),
    }),
    [points, series, variable, basis],
  );
  const { hostRef, tooltipRef } = useLiveChart(setUp);
  return (
    <div ref={hostRef} className="chart-canvas" data-drawn-as={drawnAsBars(variable) ? 'bars' : 'line'}>
      <ChartTooltip ref={tooltipRef} />
    </div>
  );
}
