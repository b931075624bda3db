// The meteorological retrieval panel: its own settings (kept while it is mounted), the climate
// series export and the climate station metadata exports.
import { useState } from 'react';
import { commandClient, CSV_FILTERS } from '../../lib/commandClient.ts';
import { dateTextFromToday, fullRecordRange, retrievalSummary } from '../../lib/dates.ts';
import type { ClimateResolution, ClimateStation, ClimateVariable } from '../../lib/types.ts';
import { VariableCatalog } from '../../lib/variableCatalog.ts';
import { Checkbox } from '../ui/checkbox.tsx';
import { ToggleGroup, ToggleItem } from '../ui/toggle-group.tsx';
import type { DatePreset } from './DateRangeFields.tsx';
import { climateMetadataFileName, climateSeriesFileName, firstFailure, VALIDATION } from './exportRequests.ts';
import { DateRangeSection, FieldNote, RetrievalPanel, type RetrievalPanelCommon } from './RetrievalFrame.tsx';
import { metadataExporter, retrievalSet } from './retrievalSet.ts';
import { SourceDisclosure } from './SourceDisclosure.tsx';
import { useExportJob } from './useExportJob.ts';

export interface ClimateRetrievalPanelProps extends RetrievalPanelCommon {
  selectedClimateIds: string[];
  stations: ClimateStation[];
  activeStation: ClimateStation | null;
}

const DEFAULT_VARIABLE: Record<ClimateResolution, ClimateVariable> = { daily: 'meanTemp', hourly: 'temp' };

function variableTable(resolution: ClimateResolution) {
  return resolution === 'hourly' ? VariableCatalog.climateHourly : VariableCatalog.climateDaily;
}

function climateStationTitle(station: ClimateStation | null, id: string): string {
  return station?.climateIdentifier ?? `STN ${station?.stnId ?? id}`;
}

function advertisesHourly(station: ClimateStation): boolean {
  return station.hasHourlyData === true || (!!station.hourlyFirstDate && !!station.hourlyLastDate);
}

function climateRange(resolution: ClimateResolution, records: ClimateStation[]) {
  return fullRecordRange(
    records.map((station) =>
      resolution === 'hourly'
        ? { firstDate: station.hourlyFirstDate, lastDate: station.hourlyLastDate }
        : { firstDate: station.dailyFirstDate, lastDate: station.dailyLastDate },
    ),
  );
}

// The panel's own settings, kept while it is mounted; a new resolution starts from its default
// variable.
function useClimateSettings() {
  const [startDate, setStartDate] = useState(() => dateTextFromToday(-365));
  const [endDate, setEndDate] = useState(() => dateTextFromToday(0));
  const [resolution, setResolution] = useState<ClimateResolution>('daily');
  const [variables, setVariables] = useState<ClimateVariable[]>([DEFAULT_VARIABLE.daily]);
  const switchResolution = (next: ClimateResolution) => {
    if (next === resolution) return;
    setResolution(next);
    setVariables([DEFAULT_VARIABLE[next]]);
  };
  const toggleVariable = (value: ClimateVariable, on: boolean) =>
    setVariables((list) => (on ? (list.includes(value) ? list : [...list, value]) : list.filter((v) => v !== value)));
  const setRange = (start: string, end: string) => {
    setStartDate(start);
    setEndDate(end);
  };
  return {
    startDate,
    endDate,
    resolution,
    variables,
    setStartDate,
    setEndDate,
    setRange,
    setVariables,
    switchResolution,
    toggleVariable,
  };
}

type ClimateSettings = ReturnType<typeof useClimateSettings>;

function VariablesPicker({ settings }: { settings: ClimateSettings }) {
  const table = variableTable(settings.resolution);
  return (
    <>
      <div className="retrieval-heading-row mt-1">
        <h4 className="retrieval-subheading">Variables</h4>
        <div className="flex items-center gap-2">
          <button
            type="button"
            className="retrieval-link"
            onClick={() => settings.setVariables(table.map((entry) => entry.value))}
          >
            All
          </button>
          <button type="button" className="retrieval-link" onClick={() => settings.setVariables([])}>
            None
          </button>
        </div>
      </div>
      <div className="climate-variable-grid">
        {table.map((entry) => (
          <Checkbox
            key={entry.value}
            checked={settings.variables.includes(entry.value)}
            onCheckedChange={(on) => settings.toggleVariable(entry.value, on)}
          >
            <span>{entry.shortLabel}</span>
            {entry.unit !== '' && <span className="text-[10px] text-muted-foreground">{entry.unit}</span>}
          </Checkbox>
        ))}
      </div>
    </>
  );
}

function DataSection({ settings, records, count }: { settings: ClimateSettings; records: ClimateStation[]; count: number }) {
  const { resolution } = settings;
  return (
    <section className="retrieval-section" aria-label="Data">
      <h3 className="retrieval-heading">Data</h3>
      <ToggleGroup
        aria-label="Resolution"
        className="self-start"
        value={[resolution]}
        onValueChange={(value) => {
          const next = value[0] as ClimateResolution | undefined;
          if (next !== undefined) settings.switchResolution(next);
        }}
      >
        <ToggleItem value="daily">Daily</ToggleItem>
        <ToggleItem value="hourly">Hourly</ToggleItem>
      </ToggleGroup>
      {resolution === 'hourly' && (
        <p className="retrieval-description">
          {records.filter(advertisesHourly).length} of {count} selected stations advertise hourly coverage. Others are
          skipped.
        </p>
      )}
      <VariablesPicker settings={settings} />
      <FieldNote text={settings.variables.length === 0 ? VALIDATION.noVariables : null} />
    </section>
  );
}

function presetsFor(resolution: ClimateResolution, records: ClimateStation[]): DatePreset[] {
  const presets: DatePreset[] = [
    { id: 'last-year', label: 'Last year', startDate: dateTextFromToday(-365), endDate: dateTextFromToday(0) },
  ];
  const fullRecord = climateRange(resolution, records);
  if (fullRecord !== null) presets.push({ id: 'full-record', label: 'Full record', ...fullRecord });
  return presets;
}

function summaryOf(count: number, settings: ClimateSettings): string {
  const { resolution, variables, startDate, endDate } = settings;
  const shortLabels = variableTable(resolution)
    .filter((entry) => variables.includes(entry.value))
    .map((entry) => entry.shortLabel);
  return retrievalSummary(count, resolution === 'hourly' ? 'Hourly' : 'Daily', shortLabels, startDate, endDate);
}

export function ClimateRetrievalPanel(props: ClimateRetrievalPanelProps) {
  const { selectedClimateIds: selected } = props;
  const job = useExportJob({ keepProgressOnResult: true });
  const settings = useClimateSettings();
  const { startDate, endDate, resolution, variables } = settings;
  const desktop = commandClient.isDesktop();
  const count = selected.length;

  const { records, rows, addable } = retrievalSet({
    selected,
    stations: props.stations,
    activeStation: props.activeStation,
    idOf: (station) => String(station.stnId),
    titleOf: climateStationTitle,
    detailOf: (station) => station.provinceCode,
  });

  const checks = { emptySet: count === 0, noVariables: variables.length === 0, reversedDates: startDate > endDate };
  const reason = firstFailure(checks) ?? (desktop ? null : 'Export is available in the desktop app.');
  const stnIds = () => selected.map(Number);

  const exportSeries = () => {
    if (reason !== null) return;
    const data = { stnIds: stnIds(), startDate, endDate, resolution, variables: [...variables] };
    void job.start({
      kind: 'series',
      defaultName: climateSeriesFileName(resolution, count, startDate, endDate),
      filters: CSV_FILTERS,
      message: 'Preparing climate export',
      run: (jobId, path) => commandClient.exportClimateData({ jobId, path, data }),
    });
  };
  const exportMetadata = metadataExporter(job, count, {
    fileName: climateMetadataFileName,
    message: 'Preparing climate station metadata export',
    run: (jobId, path, format) => commandClient.exportClimateStationMetadata({ jobId, path, stnIds: stnIds(), format }),
  });

  return (
    <RetrievalPanel
      common={props}
      label="Meteorological retrieval manager"
      rows={rows}
      addable={addable}
      onMetadataExport={exportMetadata}
      summary={summaryOf(count, settings)}
      exportReason={reason}
      exportDisabled={reason !== null || job.pending || !desktop}
      exportIcon={false}
      onExport={exportSeries}
      job={job}
    >
      <DataSection settings={settings} records={records} count={count} />
      <DateRangeSection
        idPrefix="climate-retrieval"
        startDate={startDate}
        endDate={endDate}
        onStartDateChange={settings.setStartDate}
        onEndDateChange={settings.setEndDate}
        onRangeChange={settings.setRange}
        presets={presetsFor(resolution, records)}
        note={checks.reversedDates ? VALIDATION.reversedDates : null}
      />
      <SourceDisclosure summary="ECCC climate archive">
        <p className="retrieval-description">
          {resolution === 'hourly' ? 'ECCC climate-hourly.' : 'ECCC climate-daily.'} Recent SWOB values stay in
          the station chart.
        </p>
      </SourceDisclosure>
    </RetrievalPanel>
  );
}
