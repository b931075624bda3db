// The meteorological retrieval panel: its own settings (kept while it is mounted), the climate
// series export and the climate station metadata exports.
import { useState } from 'react';
import { commandClient, CSV_FILTERS } from '../../lib/commandClient.ts';
import { dateTextFromToday, fullRecordRange, retrievalSummary } from '../../lib/dates.ts';
import type {
  ClimateResolution,
  ClimateStation,
  ClimateVariable,
  MetadataExportFormat,
} from '../../lib/types.ts';
import { VariableCatalog } from '../../lib/variableCatalog.ts';
import { Checkbox } from '../ui/checkbox.tsx';
import { ToggleGroup, ToggleItem } from '../ui/toggle-group.tsx';
import type { DatePreset } from './DateRangeFields.tsx';
import {
  climateMetadataFileName,
  climateSeriesFileName,
  firstFailure,
  metadataFilters,
  VALIDATION,
} from './exportRequests.ts';
import { DateRangeSection, FieldNote, RetrievalPanel, type RetrievalPanelCommon } from './RetrievalFrame.tsx';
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

export function ClimateRetrievalPanel(props: ClimateRetrievalPanelProps) {
  const { selectedClimateIds: selected } = props;
  const job = useExportJob({ keepProgressOnResult: true });
  const [startDate, setStartDate] = useState(() => dateTextFromToday(-365));
  const [endDate, setEndDate] = useState(() => dateTextFromToday(0));
  const [resolution, setResolution] = useState<ClimateResolution>('daily');
  const [variables, setVariables] = useState<ClimateVariable[]>([DEFAULT_VARIABLE.daily]);
  const desktop = commandClient.isDesktop();
  const count = selected.length;

  const known = props.activeStation === null ? props.stations : [...props.stations, props.activeStation];
  const lookup = (id: string) => known.find((station) => String(station.stnId) === id) ?? null;
  const records = selected.flatMap((id) => {
    const record = lookup(id);
    return record === null ? [] : [record];
  });
  const rows = selected.map((id) => {
    const record = lookup(id);
    return {
      id,
      title: climateStationTitle(record, id),
      name: record?.name ?? 'Selected station',
      detail: record?.provinceCode ?? null,
    };
  });
  const active = props.activeStation;
  const activeId = active === null ? null : String(active.stnId);
  const addable =
    activeId !== null && !selected.includes(activeId)
      ? { id: activeId, title: climateStationTitle(active, activeId) }
      : null;

  const table = variableTable(resolution);
  const checks = {
    emptySet: count === 0,
    noVariables: variables.length === 0,
    reversedDates: startDate > endDate,
  };
  const reason = firstFailure(checks) ?? (desktop ? null : 'Export is available in the desktop app.');

  const presets: DatePreset[] = [
    { id: 'last-year', label: 'Last year', startDate: dateTextFromToday(-365), endDate: dateTextFromToday(0) },
  ];
  const fullRecord = climateRange(resolution, records);
  if (fullRecord !== null) presets.push({ id: 'full-record', label: 'Full record', ...fullRecord });

  const switchResolution = (next: ClimateResolution) => {
    if (next === resolution) return;
    setResolution(next);
    setVariables([DEFAULT_VARIABLE[next]]);
  };
  const toggleVariable = (value: ClimateVariable, on: boolean) =>
    setVariables((list) => (on ? (list.includes(value) ? list : [...list, value]) : list.filter((v) => v !== value)));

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

  const exportMetadata = (format: MetadataExportFormat) => {
    if (count === 0) return;
    const ids = stnIds();
    void job.start({
      kind: 'metadata',
      defaultName: climateMetadataFileName(count, format),
      filters: metadataFilters(format),
      message: 'Preparing climate station metadata export',
      run: (jobId, path) => commandClient.exportClimateStationMetadata({ jobId, path, stnIds: ids, format }),
    });
  };

  const hourlyCount = records.filter(advertisesHourly).length;
  const shortLabels = table.filter((entry) => variables.includes(entry.value)).map((entry) => entry.shortLabel);

  return (
    <RetrievalPanel
      common={props}
      label="Meteorological retrieval manager"
      rows={rows}
      addable={addable}
      onMetadataExport={exportMetadata}
      summary={retrievalSummary(
        count,
        resolution === 'hourly' ? 'Hourly' : 'Daily',
        shortLabels,
        startDate,
        endDate,
      )}
      exportReason={reason}
      exportDisabled={reason !== null || job.pending || !desktop}
      exportIcon={false}
      onExport={exportSeries}
      job={job}
    >
      <section className="retrieval-section" aria-label="Data">
        <h3 className="retrieval-heading">Data</h3>
        <ToggleGroup
          aria-label="Resolution"
          className="self-start"
          value={[resolution]}
          onValueChange={(value) => {
            const next = value[0] as ClimateResolution | undefined;
            if (next !== undefined) switchResolution(next);
          }}
        >
          <ToggleItem value="daily">Daily</ToggleItem>
          <ToggleItem value="hourly">Hourly</ToggleItem>
        </ToggleGroup>
        {resolution === 'hourly' && (
          <p className="retrieval-description">
            {hourlyCount} of {count} selected stations advertise hourly coverage. Others are skipped.
          </p>
        )}
        <div className="retrieval-heading-row mt-1">
          <h4 className="retrieval-subheading">Variables</h4>
          <div className="flex items-center gap-2">
            <button
              type="button"
              className="retrieval-link"
              onClick={() => setVariables(table.map((entry) => entry.value))}
            >
              All
            </button>
            <button type="button" className="retrieval-link" onClick={() => setVariables([])}>
              None
            </button>
          </div>
        </div>
        <div className="climate-variable-grid">
          {table.map((entry) => (
            <Checkbox
              key={entry.value}
              checked={variables.includes(entry.value)}
              onCheckedChange={(on) => toggleVariable(entry.value, on)}
            >
              <span>{entry.shortLabel}</span>
              {entry.unit !== '' && <span className="text-[10px] text-muted-foreground">{entry.unit}</span>}
            </Checkbox>
          ))}
        </div>
        <FieldNote text={checks.noVariables ? VALIDATION.noVariables : null} />
      </section>
      <DateRangeSection
        idPrefix="climate-retrieval"
        startDate={startDate}
        endDate={endDate}
        onStartDateChange={setStartDate}
        onEndDateChange={setEndDate}
        onRangeChange={(start, end) => {
          setStartDate(start);
          setEndDate(end);
        }}
        presets={presets}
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
