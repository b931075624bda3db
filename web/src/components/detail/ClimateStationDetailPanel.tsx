// A climate station's detail panel: its rail of facts and its recent SWOB or archived series.
import './detail.css';
import { useQuery } from '@tanstack/react-query';
import { useMemo, useState } from 'react';
import { queries } from '../../lib/queries.ts';
import { hasSwobIdentifier } from '../../lib/climate.ts';
import { commandClient } from '../../lib/commandClient.ts';
import { recentWindow, type DateRange } from '../../lib/dates.ts';
import { useChanged } from '../../lib/useChanged.ts';
import type {
  ClimatePoint,
  ClimateResolution,
  ClimateSeries,
  ClimateStation,
  ClimateStationCoverage,
  ClimateStationPreview,
  ClimateVariable,
} from '../../lib/types.ts';
import { VariableCatalog, type VariableEntry } from '../../lib/variableCatalog.ts';
import { ClimateChart } from '../charts/ClimateChart.tsx';
import { basisCaption, climateTimeBasis } from '../../lib/timeBasis.ts';
import { climateSeriesTable } from '../charts/seriesTables.ts';
import { valueText } from '../../lib/valueText.ts';
import { SeriesTable } from '../charts/SeriesTable.tsx';
import type { ClimateStationDetailPanelProps } from '../slots.tsx';
import { Alert } from '../ui/alert.tsx';
import { Select } from '../ui/select.tsx';
import {
  climateHistoricalEmpty,
  climateRecentEmpty,
  coordinate,
  dateOrderMessage,
  dateSpanText,
  observedAgo,
  swobObservationsUrl,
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

const SWOB_SOURCE = 'ECCC GeoMet SWOB real-time';
const WINDOW_DAYS: Record<ClimateResolution, number> = { hourly: 14, daily: 365 };
const FIRST_VARIABLE: Record<ClimateResolution, ClimateVariable> = { hourly: 'temp', daily: 'meanTemp' };

export function swobSeries(station: ClimateStation, preview: ClimateStationPreview | null): ClimateSeries | null {
  if (preview === null || preview.points.length === 0) return null;
  return {
    stnId: station.stnId,
    climateIdentifier: station.climateIdentifier,
    wmoIdentifier: station.wmoIdentifier,
    tcIdentifier: station.tcIdentifier,
    source: SWOB_SOURCE,
    points: preview.points.map((point) => {
      const values: ClimatePoint = { localDate: point.timestamp, source: point.source };
      for (const entry of VariableCatalog.climate) {
        values[entry.value] = null;
        values[`${entry.value}Flag`] = null;
      }
      return {
        ...values,
        temp: point.airTemperature,
        relativeHumidity: point.relativeHumidity,
        precipAmount: point.precipitation1h,
        snowOnGround: point.snowDepth,
      };
    }),
  };
}

function hasValue(points: ClimatePoint[], variable: string): boolean {
  return points.some((point) => typeof point[variable] === 'number');
}

function variableTable(period: Period, resolution: ClimateResolution): VariableEntry<ClimateVariable>[] {
  if (period === 'recent') return VariableCatalog.recentSwob;
  return resolution === 'hourly' ? VariableCatalog.climateHourly : VariableCatalog.climateDaily;
}

function describe(variable: string, table: VariableEntry[]): VariableEntry {
  return (
    table.find((entry) => entry.value === variable) ??
    VariableCatalog.climate.find((entry) => entry.value === variable) ??
    VariableCatalog.climateDaily[0]!
  );
}

function spanOf(coverage: ClimateStationCoverage | null, resolution: ClimateResolution) {
  return coverage?.[resolution] ?? null;
}

function hasHourly(station: ClimateStation): boolean {
  return station.hasHourlyData === true || (station.hourlyFirstDate !== null && station.hourlyLastDate !== null);
}

export function ClimateStationDetailPanel(props: ClimateStationDetailPanelProps) {
  if (!props.isOpen || props.station === null) return null;
  return <ClimatePanel key={props.station.stnId} {...props} station={props.station} />;
}

type PreviewInputs = ClimateStationDetailPanelProps['preview'];

// The variable on view: the chosen one where the period has it, else the period's first.
function displayedVariable(chosen: ClimateVariable, present: VariableEntry<ClimateVariable>[]) {
  return present.some((entry) => entry.value === chosen) ? chosen : (present[0]?.value ?? chosen);
}

// What the panel shows: the period, timestep, variable and dates, and the series they give.
function useClimateSeries(station: ClimateStation, coverage: ClimateStationDetailPanelProps['coverage'], preview: PreviewInputs) {
  const [period, setPeriod] = useState<Period>(() =>
    hasSwobIdentifier(station) || (preview.data?.points.length ?? 0) > 0 ? 'recent' : 'historical',
  );
  const [resolution, setResolution] = useState<ClimateResolution>('daily');
  const [chosen, setChosen] = useState<ClimateVariable>('meanTemp');
  const [dates, setDates] = useState<DateRange>(() => recentWindow(spanOf(coverage.data, 'daily'), 365));
  const [touched, setTouched] = useState(false);

  // Untouched dates follow the coverage of the current resolution.
  const coverageData = coverage.data;
  useChanged(coverageData, (arrived) => {
    if (!touched) setDates(recentWindow(spanOf(arrived, resolution), WINDOW_DAYS[resolution]));
  });

  const recent = useMemo(() => swobSeries(station, preview.data), [station, preview.data]);
  const recentPoints = recent?.points ?? [];
  const table = variableTable(period, resolution);
  const swobPresent = VariableCatalog.recentSwob.filter((entry) => hasValue(recentPoints, entry.value));
  const displayed = displayedVariable(chosen, period === 'recent' ? swobPresent : table);

  const validation = dateOrderMessage(dates.startDate, dates.endDate);
  const historical = useQuery(
    queries.climateHistorical(station.stnId, dates, resolution, displayed, period === 'historical' && validation === null),
  );
  const historicalSeries = historical.data?.[0] ?? null;

  const chooseResolution = (next: ClimateResolution) => {
    setResolution(next);
    setDates(recentWindow(spanOf(coverageData, next), WINDOW_DAYS[next]));
    setTouched(false);
    setChosen(FIRST_VARIABLE[next]);
  };
  const changeDates = (change: Partial<DateRange>) => {
    setDates((current) => ({ ...current, ...change }));
    setTouched(true);
  };
  return {
    period,
    setPeriod,
    resolution,
    chooseResolution,
    setChosen,
    dates,
    changeDates,
    validation,
    recentPoints,
    table,
    displayed,
    entry: describe(displayed, table),
    historical,
    recent,
    series: period === 'recent' ? recent : historicalSeries,
  };
}

type ClimateShown = ReturnType<typeof useClimateSeries>;

// The empty message and the failure notice of the period on view.
function climateNotices(shown: ClimateShown, preview: PreviewInputs) {
  const { period, historical, entry, dates, validation } = shown;
  if (period === 'recent') {
    return {
      emptyMessage: climateRecentEmpty(preview.loading, preview.data?.warning ?? null),
      failure: preview.error === null ? null : { detail: preview.error, onRetry: preview.retry },
    };
  }
  return {
    emptyMessage: climateHistoricalEmpty(
      { fetching: historical.isFetching, answered: historical.data !== undefined },
      entry.label,
      historical.data?.[0]?.source ?? null,
      dates.startDate,
      dates.endDate,
    ),
    failure:
      validation === null && historical.error !== null
        ? { detail: historical.error.message, onRetry: () => void historical.refetch() }
        : null,
  };
}

function ClimatePanel({ station, coverage, preview, onClose }: ClimateStationDetailPanelProps & { station: ClimateStation }) {
  const [view, setView] = useState<SeriesView>('plot');
  const shown = useClimateSeries(station, coverage, preview);
  const { period, series, entry, displayed, historical } = shown;
  const { emptyMessage, failure } = climateNotices(shown, preview);
  const unit = entry.unit === '' ? '' : ` ${entry.unit}`;
  const basis = useMemo(() => climateBasisCaption(series, station.timezone), [series, station.timezone]);

  return (
    <section className="data-panel" aria-label={`Climate station ${station.stnId} details`}>
      <ClimateRail
        station={station}
        coverage={coverage}
        preview={preview}
        period={period}
        recent={shown.recent}
        entry={entry}
        onClose={onClose}
      />
      <div className="data-panel-main">
        <ClimateChartRail station={station} shown={shown} previewLoading={preview.loading} view={view} onViewChange={setView} />
        <SeriesMain
          error={period === 'historical' ? shown.validation : null}
          failure={failure}
          loading={period === 'historical' && historical.isFetching && series !== null}
          source={series?.source ?? null}
          basis={basis}
        >
          {view === 'table' ? (
            <ClimateTable
              series={series}
              variable={displayed}
              header={`${entry.label}${unit}`}
              stationZone={station.timezone}
              emptyMessage={emptyMessage}
            />
          ) : (
            <ClimateChart series={series} variable={displayed} stationZone={station.timezone} emptyMessage={emptyMessage} />
          )}
        </SeriesMain>
      </div>
    </section>
  );
}

interface ChartRailProps {
  station: ClimateStation;
  shown: ClimateShown;
  previewLoading: boolean;
  view: SeriesView;
  onViewChange: (view: SeriesView) => void;
}

// The switches beside the chart: view, period, timestep, variable and the archive's dates.
function ClimateChartRail({ station, shown, previewLoading, view, onViewChange }: ChartRailProps) {
  const { period, resolution, recentPoints, table, displayed, entry } = shown;
  const variableOptions = table.map((item) => ({
    value: item.value,
    label: item.label,
    disabledReason:
      period === 'recent' && !previewLoading && !hasValue(recentPoints, item.value) ? 'No recent values' : undefined,
  }));
  return (
    <div className="chart-rail">
      <ViewToggle view={view} onChange={onViewChange} />
      <PeriodToggle
        label="Data period"
        note={period === 'recent' ? 'About the last 30 days' : undefined}
        value={period}
        onChange={shown.setPeriod}
        recentName="Recent SWOB"
        recentReason={hasSwobIdentifier(station) || recentPoints.length > 0 ? null : 'No recent SWOB observations'}
      />
      {period === 'historical' && (
        <RailGroup label="Timestep" note={resolution === 'hourly' ? 'Hourly climate archive' : 'Daily climate archive'}>
          <RailToggleGroup label="Historical resolution" value={resolution} onChange={shown.chooseResolution}>
            <RailToggleItem value="daily" reason={null}>
              Daily
            </RailToggleItem>
            <RailToggleItem value="hourly" reason={hasHourly(station) ? null : 'This station has no hourly records'}>
              Hourly
            </RailToggleItem>
          </RailToggleGroup>
        </RailGroup>
      )}
      <RailGroup label="Variable">
        <Select label="Variable" value={displayed} valueText={entry.shortLabel} options={variableOptions} onChange={shown.setChosen} />
      </RailGroup>
      {period === 'historical' && (
        <ChartDateRange
          idPrefix="climate-chart"
          range={shown.dates}
          validation={shown.validation}
          query={shown.historical}
          onStartDateChange={(startDate) => shown.changeDates({ startDate })}
          onEndDateChange={(endDate) => shown.changeDates({ endDate })}
        />
      )}
    </div>
  );
}

function ClimateTable({
  series,
  variable,
  header,
  stationZone,
  emptyMessage,
}: {
  series: ClimateSeries | null;
  variable: string;
  header: string;
  stationZone: string | null;
  emptyMessage: string;
}) {
  const points = series?.points;
  const table = useMemo(
    () => climateSeriesTable(points ?? [], variable, header, stationZone),
    [points, variable, header, stationZone],
  );
  return <SeriesTable columns={table.columns} rows={table.rows} emptyMessage={emptyMessage} />;
}

// The caption naming the clock of hourly and recent values; daily values are dates.
function climateBasisCaption(series: ClimateSeries | null, stationZone: string | null): string | null {
  const first = series?.points[0]?.localDate;
  if (first === undefined || first.length <= 10) return null;
  return basisCaption(climateTimeBasis([first], stationZone));
}

interface LatestObservation {
  entry: VariableEntry;
  value: number;
  // The SWOB observation's time.
  observed: string;
}

// The last real-time (SWOB) observation, whatever the chart shows: of the displayed variable when
// SWOB reports it, else of the first variable it reports.
function latestObservation(recent: ClimateSeries | null, displayed: string): LatestObservation | null {
  const points = recent?.points ?? [];
  const entries = VariableCatalog.recentSwob;
  const preferred = entries.filter((entry) => entry.value === displayed);
  for (const entry of [...preferred, ...entries]) {
    for (let i = points.length - 1; i >= 0; i--) {
      const value = points[i]?.[entry.value];
      if (typeof value === 'number') return { entry, value, observed: points[i]!.localDate };
    }
  }
  return null;
}

function swobStatus(station: ClimateStation, preview: ClimateStationDetailPanelProps['preview']): string {
  if (preview.loading) return 'Checking…';
  if (preview.error !== null) return 'Unavailable';
  const linked = preview.data?.linkedBy;
  if (linked) return `Linked by ${linked.kind.toUpperCase()}`;
  if ((preview.data?.points.length ?? 0) > 0) return 'Available';
  return hasSwobIdentifier(station) ? 'No recent observations' : 'Not available';
}

interface ClimateRailProps {
  station: ClimateStation;
  coverage: ClimateStationDetailPanelProps['coverage'];
  preview: ClimateStationDetailPanelProps['preview'];
  period: Period;
  recent: ClimateSeries | null;
  entry: VariableEntry;
  onClose: () => void;
}

function ClimateRail({ station, coverage, preview, period, recent, entry, onClose }: ClimateRailProps) {
  const identifier = station.climateIdentifier ?? String(station.stnId);
  const latest = latestObservation(recent, entry.value);
  const latestEntry = latest?.entry ?? entry;
  const failed = coverage.error !== null;
  const notice = preview.error === null ? (preview.data?.warning ?? null) : null;
  const link = preview.data?.linkedBy ?? null;
  const coordinates = `${coordinate(station.latitude)}, ${coordinate(station.longitude)}`;
  return (
    <aside className="data-panel-rail station-detail-rail">
      <RailHeader
        identifier={station.climateIdentifier ?? `STN ${station.stnId}`}
        copyValue={identifier}
        badge={station.stationType}
        title={station.name ?? 'Unnamed climate station'}
        place={`${station.provinceCode ?? '—'} · ${coordinates}`}
        coordinates={station.latitude !== null && station.longitude !== null ? coordinates : null}
        onClose={onClose}
      />
      <div className="rail-body">
        <RailSection title={`Latest ${latestEntry.shortLabel.toLowerCase()}`}>
          <div className="latest-value">
            {preview.loading
              ? '…'
              : latest === null
                ? '—'
                : `${valueText(latest.value)}${latestEntry.unit === '' ? '' : ` ${latestEntry.unit}`}`}
          </div>
          <div className="latest-caption">{latestEntry.label}</div>
          {latest !== null && <div className="latest-observed">{observedAgo(latest.observed)}</div>}
        </RailSection>
        <RailSection title="Identifiers">
          <dl className="rail-facts">
            <Fact label="STN ID">{station.stnId}</Fact>
            <Fact label="Climate ID">{station.climateIdentifier ?? '—'}</Fact>
            <Fact label="WMO ID">{station.wmoIdentifier ?? '—'}</Fact>
            <Fact label="TC ID">{station.tcIdentifier ?? '—'}</Fact>
          </dl>
        </RailSection>
        <RailSection title="Site">
          <dl className="rail-facts">
            <Fact label="Elevation">{station.elevation === null ? '—' : `${station.elevation} m`}</Fact>
            {station.timezone && <Fact label="Time zone">{station.timezone}</Fact>}
            {station.operatorName && <Fact label="Operator">{station.operatorName}</Fact>}
          </dl>
        </RailSection>
        <RailSection title="Coverage">
          <dl className="rail-facts">
            <Fact label="Daily POR">{dateSpanText(coverage.data?.daily ?? null, coverage.loading, failed)}</Fact>
            <Fact label="Hourly POR">{dateSpanText(coverage.data?.hourly ?? null, coverage.loading, failed)}</Fact>
            <Fact label="Recent SWOB">{swobStatus(station, preview)}</Fact>
          </dl>
        </RailSection>
        {period === 'recent' && notice && <Alert>{notice}</Alert>}
      </div>
      {link !== null && (
        <footer className="rail-footer">
          <OutsideLink href={swobObservationsUrl(link)} onOpen={commandClient.openUrl}>
            Open recent observations
          </OutsideLink>
        </footer>
      )}
    </aside>
  );
}
