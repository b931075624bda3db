// One hydrometric variable: a transparent chart series for the scales, crosshair and tooltip,
// with the visible line drawn by the overlay in the chart's coordinates.
import { useMemo } from 'react';
import { hydroTimeBasis, UTC_BASIS } from '../../lib/timeBasis.ts';
import type { HydrometricVariable, RecordType, StationSeries } from '../../lib/types.ts';
import { variableEntry, type HydrometricViewProps } from './seriesTables.ts';
import { AnnualChart } from './AnnualChart.tsx';
import { gapBreaks, hydroChartPoints, spacedData, staticPath, type Cadence } from './chartPoints.ts';
import { ChartFrame } from './ChartFrame.tsx';
import { ChartTooltip } from './ChartTooltip.tsx';
import { SeriesOverlay } from './SeriesOverlay.tsx';
import { useHydrometricChart, type HydroChartInputs } from './useHydrometricChart.ts';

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

function HydrometricPlot({ staticPath: fixedPath, ...inputs }: HydroChartInputs & { staticPath: string }) {
  const { hostRef, tooltipRef, fallback, area, path } = useHydrometricChart(inputs);
  return (
    <div ref={hostRef} className="chart-canvas" data-chart-mode={fallback ? 'fallback' : 'chart'}>
      <SeriesOverlay
        variable={inputs.variable}
        pointCount={inputs.points.length}
        markers={inputs.markers}
        staticPath={fixedPath}
        plotArea={area}
        path={path}
      />
      <ChartTooltip ref={tooltipRef} />
    </div>
  );
}
