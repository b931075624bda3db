// The hydrometric retrieval panel: the retrieval set, the shared retrieval settings, and the
// series and station metadata exports.
import { useQueryClient } from '@tanstack/react-query';
import { queries } from '../../lib/queries.ts';
import { useState } from 'react';
import { commandClient, CSV_FILTERS } from '../../lib/commandClient.ts';
import {
  coverageYearsRange,
  dateTextFromToday,
  dateTextMonthsAgo,
  exportUnavailableReason,
  retrievalSummary,
  unitValueRetentionNote,
} from '../../lib/dates.ts';
import type { RetrievalSettings } from '../../lib/pageTypes.ts';
import type {
  HydatStatus,
  Station,
  StationCoverage,
} from '../../lib/types.ts';
import { VariableCatalog } from '../../lib/variableCatalog.ts';
import { Select } from '../ui/select.tsx';
import { ToggleItem } from '../ui/toggle-group.tsx';
import type { DatePreset } from './DateRangeFields.tsx';
import { firstFailure, metadataFileName, seriesFileName, VALIDATION, coverageGapNote } from './exportRequests.ts';
import { DateRangeSection, FieldNote, RetrievalPanel, type RetrievalPanelCommon } from './RetrievalFrame.tsx';
import { metadataExporter, retrievalSet } from './retrievalSet.ts';
import { SourceDisclosure } from './SourceDisclosure.tsx';
import { useExportJob, type ExportJob } from './useExportJob.ts';

export interface HydrometricRetrievalPanelProps extends RetrievalPanelCommon {
  selectedStationNumbers: string[];
  stations: Station[];
  activeStation: Station | null;
  hydatStatus: HydatStatus | null;
  retrieval: RetrievalSettings;
  coverage: StationCoverage | null;
  onRetrievalChange: (settings: RetrievalSettings) => void;
}

function presetsFor(retrieval: RetrievalSettings, coverage: StationCoverage | null): DatePreset[] {
  const today = dateTextFromToday(0);
  const presets: DatePreset[] = [
    { id: 'last-year', label: 'Last year', startDate: dateTextFromToday(-365), endDate: today },
  ];
  if (retrieval.recordType === 'unitValues') {
    presets.push({ id: 'last-18-months', label: 'Last 18 months', startDate: dateTextMonthsAgo(18), endDate: today });
  }
  const span = coverage === null ? null : (coverage.discharge ?? coverage.level);
  if (span !== null) {
    presets.push({ id: 'full-record', label: 'Full record', ...coverageYearsRange(span.yearFrom, span.yearTo) });
  }
  return presets;
}

function failingChecks(count: number, retrieval: RetrievalSettings) {
  return {
    emptySet: count === 0,
    noVariables: retrieval.variables.length === 0,
    reversedDates: retrieval.startDate > retrieval.endDate,
    unitValuesFromHydat: retrieval.recordType === 'unitValues' && retrieval.source === 'hydat',
  };
}

function toggled<T>(list: T[], item: T): T[] {
  return list.includes(item) ? list.filter((entry) => entry !== item) : [...list, item];
}

// A set emptied clears the last job's view.
function useClearedWhenEmpty(job: ExportJob, count: number) {
  const [seenCount, setSeenCount] = useState(count);
  if (seenCount !== count) {
    setSeenCount(count);
    if (count === 0) job.clearView();
  }
}

type Change = (patch: Partial<RetrievalSettings>) => void;

function DataSection({
  retrieval,
  change,
  note,
}: {
  retrieval: RetrievalSettings;
  change: Change;
  note: string | null;
}) {
  const recordType = VariableCatalog.recordTypes.find((entry) => entry.value === retrieval.recordType);
  return (
    <section className="retrieval-section" aria-label="Data">
      <h3 className="retrieval-heading">Data</h3>
      <Select
        label="Record type"
        value={retrieval.recordType}
        options={VariableCatalog.recordTypes.map((entry) => ({
          value: entry.value,
          label: entry.label,
          description: entry.description,
        }))}
        onChange={(value) => change({ recordType: value })}
      />
      <p className="retrieval-description">{recordType?.description} Also used by the station chart.</p>
      <div role="group" aria-label="Variables" className="retrieval-variable-toggles">
        {VariableCatalog.hydrometric.map((entry) => (
          <ToggleItem
            key={entry.value}
            pressed={retrieval.variables.includes(entry.value)}
            onPressedChange={() => change({ variables: toggled(retrieval.variables, entry.value) })}
            className="retrieval-variable-toggle"
          >
            {entry.label}
            <span className="text-[10px] text-muted-foreground">{entry.unit}</span>
          </ToggleItem>
        ))}
      </div>
      <FieldNote text={note} />
    </section>
  );
}

function SourceSection({
  retrieval,
  change,
  hydatInstalled,
  note,
}: {
  retrieval: RetrievalSettings;
  change: Change;
  hydatInstalled: boolean;
  note: string | null;
}) {
  const recordType = VariableCatalog.recordTypes.find((entry) => entry.value === retrieval.recordType);
  // Outside the shell the Local HYDAT option is never open, and says why.
  const localHydatNote =
    exportUnavailableReason(commandClient.isDesktop(), 'hydat', retrieval.recordType) ?? undefined;
  return (
    <SourceDisclosure
      summary={VariableCatalog.sources.find((entry) => entry.value === retrieval.source)?.label ?? ''}
      note={note}
    >
      <Select
        label="Source"
        value={retrieval.source}
        options={VariableCatalog.sources.map((entry) => ({
          ...entry,
          disabled: entry.value === 'hydat' && !hydatInstalled,
          description: entry.value === 'hydat' ? localHydatNote : undefined,
        }))}
        onChange={(source) => change({ source })}
      />
      <p className="retrieval-description">{recordType?.sourceNote}</p>
    </SourceDisclosure>
  );
}

function summaryOf(count: number, retrieval: RetrievalSettings): string {
  const recordType = VariableCatalog.recordTypes.find((entry) => entry.value === retrieval.recordType);
  const variableLabels = VariableCatalog.hydrometric
    .filter((entry) => retrieval.variables.includes(entry.value))
    .map((entry) => entry.label);
  const type = recordType?.label ?? retrieval.recordType;
  return retrievalSummary(count, type, variableLabels, retrieval.startDate, retrieval.endDate);
}

function dateNoteOf(reversed: boolean, retrieval: RetrievalSettings): string | null {
  if (reversed) return VALIDATION.reversedDates;
  return retrieval.recordType === 'unitValues' ? unitValueRetentionNote(retrieval.startDate) : null;
}

// The series export; the detail panel's chart then shows the exported range at once.
function useSeriesExport(job: ExportJob, props: HydrometricRetrievalPanelProps, active: string | null) {
  const { selectedStationNumbers: selected, retrieval } = props;
  const queryClient = useQueryClient();
  const hydatInstalled = props.hydatStatus?.installed === true;
  const prefetchActiveHistory = () => {
    if (active !== null) void queryClient.prefetchQuery(queries.stationHistorical(active, retrieval, hydatInstalled, true));
  };
  return () => {
    const data = {
      stationNumbers: [...selected],
      startDate: retrieval.startDate,
      endDate: retrieval.endDate,
      variables: [...retrieval.variables],
      source: retrieval.source,
      recordType: retrieval.recordType,
    };
    void job.start({
      kind: 'series',
      defaultName: seriesFileName(selected.length, retrieval.startDate, retrieval.endDate),
      filters: CSV_FILTERS,
      message: 'Preparing export',
      run: (jobId, path) => commandClient.exportData({ jobId, path, data }),
      onResult: prefetchActiveHistory,
    });
  };
}

export function HydrometricRetrievalPanel(props: HydrometricRetrievalPanelProps) {
  const { selectedStationNumbers: selected, retrieval, onRetrievalChange } = props;
  const job = useExportJob({ keepProgressOnResult: false });
  const count = selected.length;
  useClearedWhenEmpty(job, count);

  const { rows, activeId: active, addable } = retrievalSet({
    selected,
    stations: props.stations,
    activeStation: props.activeStation,
    idOf: (station) => station.stationNumber,
    titleOf: (_, id) => id,
    detailOf: (station) => station.province,
  });

  const checks = failingChecks(count, retrieval);
  const reason =
    firstFailure(checks) ?? exportUnavailableReason(commandClient.isDesktop(), retrieval.source, retrieval.recordType);
  const change: Change = (patch) => onRetrievalChange({ ...retrieval, ...patch });
  const exportSeries = useSeriesExport(job, props, active);
  const exportMetadata = metadataExporter(job, count, {
    fileName: metadataFileName,
    message: 'Preparing station metadata export',
    run: (jobId, path, format) =>
      commandClient.exportStationMetadata({ jobId, path, stationNumbers: [...selected], format }),
  });
  const variablesNote = checks.noVariables
    ? VALIDATION.noVariables
    : active !== null && selected.includes(active)
      ? coverageGapNote(props.coverage, retrieval.variables, retrieval.startDate, retrieval.endDate, retrieval.source)
      : null;

  return (
    <RetrievalPanel
      common={props}
      label="Retrieval manager"
      rows={rows}
      addable={addable}
      onMetadataExport={exportMetadata}
      summary={summaryOf(count, retrieval)}
      exportReason={reason}
      exportDisabled={reason !== null || job.pending}
      exportIcon
      onExport={() => reason === null && exportSeries()}
      job={job}
    >
      <DataSection retrieval={retrieval} change={change} note={variablesNote} />
      <DateRangeSection
        idPrefix="hydro-retrieval"
        startDate={retrieval.startDate}
        endDate={retrieval.endDate}
        onStartDateChange={(startDate) => change({ startDate })}
        onEndDateChange={(endDate) => change({ endDate })}
        onRangeChange={(startDate, endDate) => change({ startDate, endDate })}
        presets={presetsFor(retrieval, props.coverage)}
        note={dateNoteOf(checks.reversedDates, retrieval)}
      />
      <SourceSection
        retrieval={retrieval}
        change={change}
        hydatInstalled={props.hydatStatus?.installed === true}
        note={checks.unitValuesFromHydat ? VALIDATION.unitValuesFromHydat : null}
      />
    </RetrievalPanel>
  );
}
