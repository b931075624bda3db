// Annual peaks and statistics: separate facts a year, drawn as dots, each statistic in its own
// colour and named in a legend and the tooltip.
import { createChart, LineSeries, TickMarkType, type ISeriesApi, type MouseEventParams, type Time } from 'lightweight-charts';
import { useEffect, useMemo, useRef } from 'react';
import { hydroTimeBasis, type TimeBasis } from '../../lib/timeBasis.ts';
import type { HydroPoint, HydrometricVariable, RecordType } from '../../lib/types.ts';
import { valueText } from '../../lib/valueText.ts';
import { normalizeCssColor, readChartColors } from './chartColors.ts';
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

function AnnualPlot({
  groups,
  variable,
  basis,
  source,
}: {
  groups: AnnualGroup[];
  variable: HydrometricVariable;
  basis: TimeBasis;
  source: string;
}) {
  const hostRef = useRef<HTMLDivElement>(null);
  const tooltipRef = useRef<HTMLDivElement>(null);
  const count = groups.reduce((sum, group) => sum + group.points.length, 0);

  useEffect(() => {
    const host = hostRef.current;
    if (host === null) return;
    const entry = variableEntry(variable);
    const means = new Set(groups.filter((group) => group.statistic === 'mean').flatMap((group) => group.points.map((point) => point.seconds)));
    const colourOf = (statistic: AnnualStatistic) => {
      const { token, fallback } = COLOURS[statistic];
      return normalizeCssColor(getComputedStyle(host).getPropertyValue(token), fallback);
    };
    const colors = readChartColors(host);
    const labels = chartOptions.labelOptions(basis, variable, isBusinessDay(groups[0]!.points[0]!.time));
    const chart = createChart(host, {
      ...chartOptions.themedOptions(colors, colors.line),
      ...chartOptions.scaleOptions,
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
      autoSize: true,
    });
    const drawn: { group: AnnualGroup; line: ISeriesApi<'Line'> }[] = groups.map((group) => {
      const line = chart.addSeries(LineSeries, {
        ...chartOptions.quietSeries,
        color: colourOf(group.statistic),
        lineVisible: false,
        pointMarkersVisible: true,
        pointMarkersRadius: 4,
        crosshairMarkerVisible: true,
      });
      line.setData(group.points.map(({ time, value }) => ({ time, value })));
      return { group, line };
    });
    chart.timeScale().fitContent();

    const crosshair = (param: MouseEventParams) => {
      const tooltip = tooltipRef.current;
      if (tooltip === null) return;
      if (chartOptions.hiddenCrosshair(param.point, param.time)) return chartOptions.hideTooltip(tooltip);
      const time = param.time as ChartTime;
      const values = drawn.flatMap(({ group, line }) => {
        const datum = param.seriesData.get(line);
        return datum !== undefined && 'value' in datum ? [`${group.name} ${valueText(datum.value, variable)} ${entry.unit}`] : [];
      });
      if (values.length === 0) return chartOptions.hideTooltip(tooltip);
      chartOptions.showTooltip(
        tooltip,
        host,
        param.point!,
        { time: annualTimeLabel(time, basis, means), value: values.join(' · '), source },
        180,
      );
    };
    return chartOptions.keepChartLive(chart, host, () => tooltipRef.current, crosshair, () => {
      const next = readChartColors(host);
      chart.applyOptions(chartOptions.themedOptions(next, next.line));
      for (const { group, line } of drawn) line.applyOptions({ color: colourOf(group.statistic) });
    });
  }, [groups, variable, basis, source]);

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
