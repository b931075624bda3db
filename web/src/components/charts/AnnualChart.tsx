// Annual peaks and statistics: separate facts a year, drawn as dots, each statistic in its own
// colour and named in a legend and the tooltip.
import { LineSeries, TickMarkType, type IChartApi, type ISeriesApi, type MouseEventParams, type Time } from 'lightweight-charts';
import { useCallback, useMemo } from 'react';
import { hydroTimeBasis, type TimeBasis } from '../../lib/timeBasis.ts';
import type { HydroPoint, HydrometricVariable, RecordType } from '../../lib/types.ts';
import { valueText } from '../../lib/valueText.ts';
import { normalizeCssColor } from './chartColors.ts';
import * as chartOptions from './chartOptions.ts';
import {
  annualStatistic,
  hydroChartPoints,
  isBusinessDay,
  timeSeconds,
  type AnnualStatistic,
  type ChartPoint,
  type ChartTime,
} from './chartPoints.ts';
import { ChartFrame } from './ChartFrame.tsx';
import { ChartTooltip } from './ChartTooltip.tsx';
import { statisticName, variableEntry, type HydrometricViewProps } from './seriesTables.ts';
import { useLiveChart, type LiveSeries } from './useLiveChart.ts';

const ORDER: AnnualStatistic[] = ['max', 'mean', 'min'];

// Each statistic's colour token and the colour used when the theme has none.
const COLOURS: Record<AnnualStatistic, { token: string; fallback: string }> = {
  max: { token: '--chart-5', fallback: '#e5484d' },
  mean: { token: '--chart-1', fallback: '#3b82f6' },
  min: { token: '--chart-3', fallback: '#22c55e' },
};

export interface AnnualGroup {
  statistic: AnnualStatistic;
  name: string;
  points: ChartPoint[];
}

// The values of each statistic as its own chart points; a value without a statistic's code
// counts as the maximum, as a peak without one is.
export function annualGroups(
  points: HydroPoint[],
  variable: HydrometricVariable,
  recordType: RecordType,
  basis: TimeBasis,
): AnnualGroup[] {
  const symbolOf = (point: HydroPoint) => (variable === 'discharge' ? point.dischargeSymbol : point.levelSymbol);
  const groups = ORDER.map((statistic) => {
    const own = points.filter((point) => (annualStatistic(symbolOf(point)) ?? 'max') === statistic);
    return { statistic, name: statisticName(recordType, statistic), points: hydroChartPoints(own, variable, { basis }) };
  }).filter((group) => group.points.length > 0);
  // One chart takes one kind of time: days, unless some value carries a time of day.
  if (groups.some((group) => group.points.some((point) => !isBusinessDay(point.time)))) {
    for (const group of groups) for (const point of group.points) point.time = point.seconds as ChartTime;
  }
  return groups;
}

function yearOf(time: ChartTime): string {
  return String(new Date(timeSeconds(time) * 1000).getUTCFullYear());
}

// An annual mean belongs to its year, not to the day it is filed under.
function annualTimeLabel(time: ChartTime, basis: TimeBasis, means: Set<number>): string {
  return means.has(timeSeconds(time)) ? yearOf(time) : chartOptions.timeLabel(time, basis);
}

export function AnnualChart({ series, variable, recordType, emptyMessage }: HydrometricViewProps) {
  const entry = variableEntry(variable);
  const points = series?.points;
  const basis = useMemo(() => hydroTimeBasis(points ?? []), [points]);
  const groups = useMemo(() => annualGroups(points ?? [], variable, recordType, basis), [points, variable, recordType, basis]);
  return (
    <ChartFrame label={entry.label} unit={entry.unit}>
      {groups.length === 0 ? (
        <div className="data-empty">{emptyMessage}</div>
      ) : (
        <AnnualPlot groups={groups} variable={variable} basis={basis} source={series?.source ?? ''} />
      )}
    </ChartFrame>
  );
}

interface AnnualPlotProps {
  groups: AnnualGroup[];
  variable: HydrometricVariable;
  basis: TimeBasis;
  source: string;
}

function statisticColour(host: HTMLElement, statistic: AnnualStatistic): string {
  const { token, fallback } = COLOURS[statistic];
  return normalizeCssColor(getComputedStyle(host).getPropertyValue(token), fallback);
}

// The chart's options: the time labels name an annual mean's year, and the axis the years alone.
function annualOptions({ groups, variable, basis }: AnnualPlotProps, means: Set<number>) {
  const labels = chartOptions.labelOptions(basis, variable, isBusinessDay(groups[0]!.points[0]!.time));
  return {
    ...labels,
    localization: {
      ...labels.localization,
      timeFormatter: (time: Time) => annualTimeLabel(time as ChartTime, basis, means),
    },
    timeScale: {
      ...labels.timeScale,
      // A few values a year: the axis names the years alone.
      tickMarkFormatter: (time: Time, type: TickMarkType) => (type === TickMarkType.Year ? yearOf(time as ChartTime) : ''),
    },
  };
}

// Each statistic as dots in its own colour; the tooltip names every statistic at the crosshair.
function annualSeries(host: HTMLElement, tooltipOf: () => HTMLElement | null, props: AnnualPlotProps, means: Set<number>) {
  const { groups, variable, basis, source } = props;
  const entry = variableEntry(variable);
  return (chart: IChartApi): LiveSeries => {
    const drawn: { group: AnnualGroup; line: ISeriesApi<'Line'> }[] = groups.map((group) => {
      const line = chart.addSeries(LineSeries, {
        ...chartOptions.quietSeries,
        color: statisticColour(host, group.statistic),
        lineVisible: false,
        pointMarkersVisible: true,
        pointMarkersRadius: 4,
        crosshairMarkerVisible: true,
      });
      line.setData(group.points.map(({ time, value }) => ({ time, value })));
      return { group, line };
    });
    const crosshair = (param: MouseEventParams) => {
      const tooltip = tooltipOf();
      if (tooltip === null) return;
      if (chartOptions.hiddenCrosshair(param.point, param.time)) return chartOptions.hideTooltip(tooltip);
      const time = param.time as ChartTime;
      const values = drawn.flatMap(({ group, line }) => {
        const datum = param.seriesData.get(line);
        return datum !== undefined && 'value' in datum ? [`${group.name} ${valueText(datum.value, variable)} ${entry.unit}`] : [];
      });
      if (values.length === 0) return chartOptions.hideTooltip(tooltip);
      const texts = { time: annualTimeLabel(time, basis, means), value: values.join(' · '), source };
      chartOptions.showTooltip(tooltip, host, param.point!, texts, 180);
    };
    const recolour = () => {
      for (const { group, line } of drawn) line.applyOptions({ color: statisticColour(host, group.statistic) });
    };
    return { crosshair, recolour };
  };
}

function AnnualPlot(props: AnnualPlotProps) {
  const { groups, variable, basis, source } = props;
  const count = groups.reduce((sum, group) => sum + group.points.length, 0);
  const setUp = useCallback(
    (host: HTMLElement, tooltip: () => HTMLElement | null) => {
      const shown = { groups, variable, basis, source };
      const means = new Set(groups.filter((group) => group.statistic === 'mean').flatMap((group) => group.points.map((point) => point.seconds)));
      return { options: annualOptions(shown, means), addSeries: annualSeries(host, tooltip, shown, means) };
    },
    [groups, variable, basis, source],
  );
  const { hostRef, tooltipRef } = useLiveChart(setUp);

  return (
    <div className="chart-annual">
      <ul className="chart-legend" aria-label="Legend">
        {groups.map((group) => (
          <li key={group.statistic} className="chart-legend-item" data-statistic={group.statistic}>
            <span className="chart-legend-swatch" aria-hidden="true" />
            {group.name}
          </li>
        ))}
      </ul>
      <div
        ref={hostRef}
        className="chart-canvas"
        data-chart-mode="chart"
        role="img"
        aria-label={`${variable} annual values, ${count} points`}
      >
        <ChartTooltip ref={tooltipRef} />
      </div>
    </div>
  );
}
