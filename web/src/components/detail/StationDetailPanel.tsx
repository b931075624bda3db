// A hydrometric station's detail panel: its rail of facts and its recent or historical series.
import './detail.css';
import { useQuery } from '@tanstack/react-query';
import { useEffect, useMemo, useState } from 'react';
import { queries } from '../../lib/queries.ts';
import { commandClient } from '../../lib/commandClient.ts';
import { basisCaption, hydroTimeBasis } from '../../lib/timeBasis.ts';
import { useChanged } from '../../lib/useChanged.ts';
import { valueText } from '../../lib/valueText.ts';
import type {
  HydroPoint,
  HydrometricVariable,
  PreviewResolution,
  RecordType,
  Station,
  StationCoverage,
  StationSeries,
} from '../../lib/types.ts';
import { HydrometricChart } from '../charts/HydrometricChart.tsx';
import { hydrometricSeriesTable, type HydrometricViewProps } from '../charts/seriesTables.ts';
import { SeriesTable } from '../charts/SeriesTable.tsx';
import type { StationDetailPanelProps } from '../slots.tsx';
import { Alert } from '../ui/alert.tsx';
import { Button } from '../ui/button.tsx';
import { Tooltip } from '../ui/tooltip.tsx';
import {
  arbitraryDatum,
  coverageSpanText,
  dateOrderMessage,
  historicalEmptyMessage,
  hydroHistoricalEmpty,
  observedAgo,
  recentEmptyMessage,
  waterOfficeRecordUrl,
} from './detailTexts.ts';
import {
  ChartDateRange,
  Fact,
  OutsideLink,
  PeriodToggle,
  RailGroup,
  RailHeader,
  RailSection,
  RailToggleGroup,
  RailToggleItem,
  SeriesMain,
  ViewToggle,
  type Period,
  type SeriesView,
} from './railParts.tsx';

const HISTORICAL_NOTES: Record<RecordType, string> = {
  dailyMeans: 'Daily means',
  unitValues: 'Hourly: Water Office, ~18 mo',
  monthlyMeans: 'Monthly means',
  annualPeaks: 'Annual peaks',
  annualStatistics: 'Annual statistics',
};

const HYDAT_THROUGH_HINT =
  'Later daily means are Water Office provisional, not HYDAT. The last ~30 days are also on GeoMet (Recent).';

export function variablesPresent(points: HydroPoint[]): HydrometricVariable[] {
  const present: HydrometricVariable[] = [];
  if (points.some((point) => point.discharge !== null)) present.push('discharge');
  if (points.some((point) => point.level !== null)) present.push('level');
  return present;
}

function recentSource(points: HydroPoint[], resolution: PreviewResolution): string {
  return points[0]?.source || (resolution === 'daily' ? 'ECCC GeoMet HYDAT daily mean' : 'ECCC GeoMet real-time');
}

function lastWith(points: HydroPoint[], variable: HydrometricVariable): HydroPoint | null {
  for (let i = points.length - 1; i >= 0; i--) {
    const point = points[i];
    if (point !== undefined && point[variable] !== null) return point;
  }
  return null;
}

export function StationDetailPanel(props: StationDetailPanelProps) {
  if (!props.isOpen || props.station === null) return null;
  return <HydrometricPanel key={props.station.stationNumber} {...props} station={props.station} />;
}

type PanelInputs = StationDetailPanelProps & { station: Station };

// What the panel shows: the period, timestep and variable, and the series they give.
function useHydrometricSeries({ station, coverage, hydatInstalled, rangeSettled, retrieval, onRetrievalChange }: PanelInputs) {
  const [period, setPeriod] = useState<Period>('historical');
  const [resolution, setResolution] = useState<PreviewResolution>('hourly');
  const [chosen, setChosen] = useState<HydrometricVariable>(retrieval.variables[0] ?? 'discharge');
  const [picked, setPicked] = useState(false);

  const validation = dateOrderMessage(retrieval.startDate, retrieval.endDate);
  const preview = useQuery(queries.stationPreview(station.stationNumber, resolution, station.realTime));
  const historical = useQuery(
    queries.stationHistorical(
      station.stationNumber,
      retrieval,
      hydatInstalled,
      period === 'historical' && validation === null && rangeSettled,
    ),
  );

  const recentPoints = preview.data?.points;
  const recentSeries = useMemo<StationSeries | null>(
    () =>
      recentPoints !== undefined && recentPoints.length > 0
        ? { stationNumber: station.stationNumber, points: recentPoints, source: recentSource(recentPoints, resolution) }
        : null,
    [recentPoints, station.stationNumber, resolution],
  );
  // Dates in the wrong order ask for nothing: the last answer, of other dates, is not drawn.
  const historicalSeries = validation === null ? (historical.data?.[0] ?? null) : null;
  const recentVariables = variablesPresent(recentPoints ?? []);
  const displayed: HydrometricVariable =
    period === 'recent' && !recentVariables.includes(chosen) ? (recentVariables[0] ?? chosen) : chosen;

  // The chosen variable follows the data: a historical series without it, or a coverage with
  // only a level record before the user picked one. Until the user picks, discharge comes back
  // as soon as the range holds it.
  useChanged(historicalSeries, (arrived) => {
    if (arrived === null) return;
    const present = variablesPresent(arrived.points);
    if (present.length === 0) return;
    if (!present.includes(chosen) || (!picked && present[0] !== chosen)) setChosen(present[0]!);
  });
  // The retrieval panel's single variable and the chart's are one: a change of either is the other's.
  const single = retrieval.variables.length === 1 ? retrieval.variables[0]! : null;
  useChanged(single, (variable) => {
    if (variable !== null && variable !== chosen) {
      setChosen(variable);
      setPicked(true);
    }
  });
  useEffect(() => {
    if (single !== null && single !== chosen) {
      onRetrievalChange((current) =>
        current.variables.length === 1 && current.variables[0] !== chosen ? { ...current, variables: [chosen] } : current,
      );
    }
    // Only the chart's own change is sent on; the panel's arrives through `single`.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [chosen]);
  useChanged(coverage.data, (arrived) => {
    if (!picked && arrived !== null && arrived.level !== null && arrived.discharge === null) setChosen('level');
  });

  const choosePeriod = (next: Period) => {
    if (next === 'historical') setChosen(displayed);
    setPeriod(next);
  };
  const chooseTimestep = (step: PreviewResolution) => {
    if (period === 'recent') return setResolution(step);
    onRetrievalChange({
      ...retrieval,
      recordType: step === 'hourly' ? 'unitValues' : 'dailyMeans',
      source: step === 'hourly' && retrieval.source === 'hydat' ? 'auto' : retrieval.source,
    });
  };
  const chooseVariable = (variable: HydrometricVariable) => {
    setChosen(variable);
    setPicked(true);
  };
  const recentRecord: RecordType = resolution === 'daily' ? 'dailyMeans' : 'unitValues';
  return {
    period,
    choosePeriod,
    resolution,
    chooseTimestep,
    displayed,
    chooseVariable,
    validation,
    preview,
    recentPoints,
    recentVariables,
    historical,
    series: period === 'recent' ? recentSeries : historicalSeries,
    drawnRecord: period === 'recent' ? recentRecord : retrieval.recordType,
  };
}

type HydrometricShown = ReturnType<typeof useHydrometricSeries>;

// The empty message and the failure notice of the period on view.
function hydrometricNotices(shown: HydrometricShown, { retrieval, coverage }: PanelInputs) {
  const { period, preview, historical, displayed, validation } = shown;
  const emptyMessage =
    period === 'recent'
      ? recentEmptyMessage(shown.resolution, preview.isLoading)
      : validation !== null
        ? ''
        : hydroHistoricalEmpty(
          {
            fetching: historical.isFetching,
            answered: historical.data !== undefined,
            // A failure has its own notice in place of the chart.
            error: null,
          },
          () =>
            historicalEmptyMessage(
              displayed,
              retrieval.startDate,
              retrieval.endDate,
              historical.data?.[0]?.source ?? null,
              coverage.data?.[displayed]?.yearTo ?? null,
              retrieval.recordType,
            ),
        );
  const query = period === 'recent' ? preview : historical;
  const failureText = query.error?.message ?? null;
  const failure =
    failureText === null || (period === 'historical' && validation !== null)
      ? null
      : { detail: failureText, onRetry: () => void query.refetch() };
  return { emptyMessage, failure };
}

function HydrometricPanel(props: PanelInputs) {
  const { station, coverage, hydatInstalled, onOpenDataSources, onClose } = props;
  const [view, setView] = useState<SeriesView>('plot');
  const shown = useHydrometricSeries(props);
  const { period, preview, historical, series, displayed, drawnRecord } = shown;
  const { emptyMessage, failure } = hydrometricNotices(shown, props);
  const fetching = period === 'recent' ? preview.isFetching : historical.isFetching;
  const basis = useMemo(() => timeBasisCaption(series?.points ?? [], drawnRecord), [series, drawnRecord]);
  // Latest is the last real-time observation whatever the chart shows: the hourly preview, the
  // same query as Recent's hourly view.
  const realTime = useQuery(queries.stationPreview(station.stationNumber, 'hourly', station.realTime));

  return (
    <section className="data-panel" aria-label={`Station ${station.stationNumber} details`}>
      <HydrometricRail
        station={station}
        coverage={coverage}
        hydatInstalled={hydatInstalled}
        points={realTime.data?.points ?? []}
        previewLoading={realTime.isLoading}
        previewFailed={realTime.error !== null}
        onOpenDataSources={onOpenDataSources}
        onClose={onClose}
      />
      <div className="data-panel-main">
        <HydrometricChartRail inputs={props} shown={shown} view={view} onViewChange={setView} />
        <SeriesMain
          error={period === 'historical' ? shown.validation : null}
          failure={failure}
          loading={fetching && series !== null}
          source={series?.source ?? null}
          basis={basis}
        >
          {view === 'table' ? (
            <HydrometricTable series={series} variable={displayed} recordType={drawnRecord} emptyMessage={emptyMessage} />
          ) : (
            <HydrometricChart
              series={series}
              variables={[displayed]}
              recordType={drawnRecord}
              emptyMessage={emptyMessage}
            />
          )}
        </SeriesMain>
      </div>
    </section>
  );
}

interface ChartRailProps {
  inputs: PanelInputs;
  shown: HydrometricShown;
  view: SeriesView;
  onViewChange: (view: SeriesView) => void;
}

// The switches beside the chart: view, period, timestep, variable and the historical dates.
function HydrometricChartRail({ inputs, shown, view, onViewChange }: ChartRailProps) {
  const { station, retrieval, onRetrievalChange } = inputs;
  const { period, resolution } = shown;
  const historicalStep: PreviewResolution | null =
    retrieval.recordType === 'unitValues' ? 'hourly' : retrieval.recordType === 'dailyMeans' ? 'daily' : null;
  const missingRecent = (variable: HydrometricVariable, reason: string) =>
    period === 'recent' && !shown.preview.isLoading && !shown.recentVariables.includes(variable) ? reason : null;
  const recentNote = resolution === 'daily' ? 'Last 14 days' : 'Last 48 h';
  return (
    <div className="chart-rail">
      <ViewToggle view={view} onChange={onViewChange} />
      <PeriodToggle
        label="Observation period"
        value={period}
        onChange={shown.choosePeriod}
        recentName="Recent"
        recentReason={station.realTime ? null : 'No real-time data at this station'}
      />
      <RailGroup label="Timestep" note={period === 'recent' ? recentNote : HISTORICAL_NOTES[retrieval.recordType]}>
        <RailToggleGroup
          label={period === 'recent' ? 'Recent observation resolution' : 'Historical series timestep'}
          value={period === 'recent' ? resolution : historicalStep}
          onChange={shown.chooseTimestep}
        >
          <RailToggleItem value="hourly" reason={null}>
            Hourly
          </RailToggleItem>
          <RailToggleItem value="daily" reason={null}>
            Daily
          </RailToggleItem>
        </RailToggleGroup>
      </RailGroup>
      <RailGroup label="Variable">
        <RailToggleGroup label="Displayed variable" value={shown.displayed} onChange={shown.chooseVariable}>
          <RailToggleItem value="discharge" reason={missingRecent('discharge', 'No recent discharge')}>
            Discharge
          </RailToggleItem>
          <RailToggleItem value="level" reason={missingRecent('level', 'No recent level')}>
            Level
          </RailToggleItem>
        </RailToggleGroup>
      </RailGroup>
      {period === 'historical' && (
        <ChartDateRange
          idPrefix="hydro-chart"
          range={retrieval}
          validation={shown.validation}
          query={shown.historical}
          onStartDateChange={(startDate) => onRetrievalChange({ ...retrieval, startDate })}
          onEndDateChange={(endDate) => onRetrievalChange({ ...retrieval, endDate })}
        />
      )}
    </div>
  );
}

function HydrometricTable({ series, variable, recordType, emptyMessage }: HydrometricViewProps) {
  const points = series?.points;
  const table = useMemo(() => hydrometricSeriesTable(points ?? [], variable, recordType), [points, variable, recordType]);
  return <SeriesTable columns={table.columns} rows={table.rows} emptyMessage={emptyMessage} />;
}

interface RailProps {
  station: Station;
  coverage: StationDetailPanelProps['coverage'];
  hydatInstalled: boolean;
  points: HydroPoint[];
  previewLoading: boolean;
  previewFailed: boolean;
  onOpenDataSources: () => void;
  onClose: () => void;
}

function numberText(value: number | null | undefined, unit: string): string {
  return value === null || value === undefined ? '—' : `${value.toLocaleString()} ${unit}`;
}

function measuredText(value: number | null | undefined, variable: HydrometricVariable, unit: string): string {
  return value === null || value === undefined ? '—' : `${valueText(value, variable)} ${unit}`;
}

// The caption naming the clock of a series' times; daily and coarser records are dates.
function timeBasisCaption(points: HydroPoint[], recordType: RecordType): string | null {
  if (recordType !== 'unitValues' && recordType !== 'annualPeaks') return null;
  if (!points.some((point) => !point.timestamp.endsWith('T00:00:00Z'))) return null;
  return basisCaption(hydroTimeBasis(points));
}

function HydrometricRail({ station, coverage, hydatInstalled, points, previewLoading, previewFailed, onOpenDataSources, onClose }: RailProps) {
  const latitude = station.latitude.toFixed(4);
  const longitude = station.longitude.toFixed(4);
  return (
    <aside className="data-panel-rail station-detail-rail">
      <RailHeader
        identifier={station.stationNumber}
        copyValue={station.stationNumber}
        badge={station.status}
        title={station.name}
        place={`${station.province} · ${latitude}, ${longitude}`}
        coordinates={`${latitude}, ${longitude}`}
        onClose={onClose}
      />
      <div className="rail-body">
        {station.realTime && <LatestValues points={points} loading={previewLoading} failed={previewFailed} />}
        <CoverageFacts coverage={coverage} hydatInstalled={hydatInstalled} realTime={station.realTime} onOpenDataSources={onOpenDataSources} />
        <RailSection title="Site">
          <dl className="rail-facts">
            <Fact label="Network">{station.rhbn ? 'RHBN' : 'Hydrometric'}</Fact>
            <Fact label="Gross drainage">{numberText(station.drainageAreaGross, 'km²')}</Fact>
            <Fact label="Effective drainage">{numberText(station.drainageAreaEffective, 'km²')}</Fact>
            <Fact label="Datum">{station.verticalDatum ?? '—'}</Fact>
            <Fact label="Contributor">{station.contributor ?? '—'}</Fact>
          </dl>
        </RailSection>
        {arbitraryDatum(station.verticalDatum) && (
          <Alert variant="warning">Gauge height uses a local arbitrary datum, not sea level.</Alert>
        )}
      </div>
      <footer className="rail-footer">
        <OutsideLink href={waterOfficeRecordUrl(station.stationNumber)} onOpen={commandClient.openUrl}>
          Wateroffice record
        </OutsideLink>
      </footer>
    </aside>
  );
}

function LatestValues({ points, loading, failed }: { points: HydroPoint[]; loading: boolean; failed: boolean }) {
  const discharge = lastWith(points, 'discharge');
  const level = lastWith(points, 'level');
  const shown = discharge ?? level ?? points[points.length - 1] ?? null;
  const cell = (value: string, caption: string) => (
    <div className="latest-cell">
      <div className="latest-value">{loading ? '…' : value}</div>
      <div className="latest-caption">{caption}</div>
    </div>
  );
  return (
    <RailSection title="Latest">
      <div className="latest-grid">
        {cell(measuredText(discharge?.discharge, 'discharge', 'm³/s'), 'Discharge')}
        {cell(measuredText(level?.level, 'level', 'm'), 'Level')}
      </div>
      <div className="latest-observed">
        {loading ? '…' : shown === null ? (failed ? 'Unavailable' : 'No values') : observedAgo(shown.timestamp)}
      </div>
    </RailSection>
  );
}

function CoverageFacts({
  coverage,
  hydatInstalled,
  realTime,
  onOpenDataSources,
}: {
  coverage: StationDetailPanelProps['coverage'];
  hydatInstalled: boolean;
  realTime: boolean;
  onOpenDataSources: () => void;
}) {
  const data: StationCoverage | null = coverage.data;
  const failed = coverage.error !== null;
  const through = data?.discharge?.yearTo ?? data?.level?.yearTo;
  return (
    <RailSection title="Coverage">
      {!hydatInstalled && !coverage.loading ? (
        <Button variant="ghost" size="sm" className="rail-link-button" onClick={onOpenDataSources}>
          Install HYDAT to see coverage
        </Button>
      ) : (
        <dl className="rail-facts">
          <Fact label="Discharge record">{coverageSpanText(data?.discharge ?? null, coverage.loading, failed)}</Fact>
          <Fact label="Level record">{coverageSpanText(data?.level ?? null, coverage.loading, failed)}</Fact>
          {through !== undefined && (
            <Fact label="HYDAT through">
              <Tooltip content={HYDAT_THROUGH_HINT}>
                <span tabIndex={0} className="rail-hint">
                  {through}
                </span>
              </Tooltip>
            </Fact>
          )}
          <Fact label="Real-time">{realTime ? 'GeoMet' : 'Not published'}</Fact>
        </dl>
      )}
    </RailSection>
  );
}
