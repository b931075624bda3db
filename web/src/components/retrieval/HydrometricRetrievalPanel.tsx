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
  MetadataExportFormat,
  Station,
  StationCoverage,
} from '../../lib/types.ts';
import { VariableCatalog } from '../../lib/variableCatalog.ts';
import { Select } from '../ui/select.tsx';
import { ToggleItem } from '../ui/toggle-group.tsx';
import type { DatePreset } from './DateRangeFields.tsx';
import {
  firstFailure,
  metadataFileName,
  metadataFilters,
  seriesFileName,
  VALIDATION,
  coverageGapNote,
} from './exportRequests.ts';
import { DateRangeSection, FieldNote, RetrievalPanel, type RetrievalPanelCommon } from './RetrievalFrame.tsx';
import { SourceDisclosure } from './SourceDisclosure.tsx';
import { useExportJob } from './useExportJob.ts';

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

export function HydrometricRetrievalPanel(props: HydrometricRetrievalPanelProps) {
  const { selectedStationNumbers: selected, retrieval, onRetrievalChange } = props;
  const job = useExportJob({ keepProgressOnResult: false });
  const queryClient = useQueryClient();
  const desktop = commandClient.isDesktop();
  const count = selected.length;

  const [seenCount, setSeenCount] = useState(count);
  if (seenCount !== count) {
    setSeenCount(count);
    if (count === 0) job.clearView();
  }

  const known = props.activeStation === null ? props.stations : [...props.stations, props.activeStation];
  const lookup = (id: string) => known.find((station) => station.stationNumber === id) ?? null;
  const rows = selected.map((id) => {
    const record = lookup(id);
    return { id, title: id, name: record?.name ?? 'Selected station', detail: record?.province ?? null };
  });
  const active = props.activeStation?.stationNumber ?? null;
  const addable = active !== null && !selected.includes(active) ? { id: active, title: active } : null;

  const checks = failingChecks(count, retrieval);
  const reason = firstFailure(checks) ?? exportUnavailableReason(desktop, retrieval.source, retrieval.recordType);
  const dateNote = checks.reversedDates
    ? VALIDATION.reversedDates
    : retrieval.recordType === 'unitValues'
      ? unitValueRetentionNote(retrieval.startDate)
      : null;
  const change = (patch: Partial<RetrievalSettings>) => onRetrievalChange({ ...retrieval, ...patch });
  const recordType = VariableCatalog.recordTypes.find((entry) => entry.value === retrieval.recordType);
  const hydatInstalled = props.hydatStatus?.installed === true;
  // Outside the shell the Local HYDAT option is never open, and says why.
  const localHydatNote = exportUnavailableReason(desktop, 'hydat', retrieval.recordType) ?? undefined;

  // The detail panel's chart then shows the exported range at once.
  const prefetchActiveHistory = () => {
    if (active !== null) void queryClient.prefetchQuery(queries.stationHistorical(active, retrieval, hydatInstalled, true));
  };

  const exportSeries = () => {
    if (reason !== null) return;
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
      defaultName: seriesFileName(count, retrieval.startDate, retrieval.endDate),
      filters: CSV_FILTERS,
      message: 'Preparing export',
      run: (jobId, path) => commandClient.exportData({ jobId, path, data }),
      onResult: prefetchActiveHistory,
    });
  };

  const exportMetadata = (format: MetadataExportFormat) => {
    if (count === 0) return;
    const stationNumbers = [...selected];
    void job.start({
      kind: 'metadata',
      defaultName: metadataFileName(count, format),
      filters: metadataFilters(format),
      message: 'Preparing station metadata export',
      run: (jobId, path) => commandClient.exportStationMetadata({ jobId, path, stationNumbers, format }),
    });
  };

  const variableLabels = VariableCatalog.hydrometric
    .filter((entry) => retrieval.variables.includes(entry.value))
    .map((entry) => entry.label);

  return (
    <RetrievalPanel
      common={props}
      label="Retrieval manager"
      rows={rows}
      addable={addable}
      onMetadataExport={exportMetadata}
      summary={retrievalSummary(
        count,
        recordType?.label ?? retrieval.recordType,
        variableLabels,
        retrieval.startDate,
        retrieval.endDate,
      )}
      exportReason={reason}
      exportDisabled={reason !== null || job.pending}
      exportIcon
      onExport={exportSeries}
      job={job}
    >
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
        <FieldNote
          text={
            checks.noVariables
              ? VALIDATION.noVariables
              : active !== null && selected.includes(active)
                ? coverageGapNote(props.coverage, retrieval.variables, retrieval.startDate, retrieval.endDate)
                : null
          }
        />
      </section>
      <DateRangeSection
        idPrefix="hydro-retrieval"
        startDate={retrieval.startDate}
        endDate={retrieval.endDate}
        onStartDateChange={(startDate) => change({ startDate })}
        onEndDateChange={(endDate) => change({ endDate })}
        onRangeChange={(startDate, endDate) => change({ startDate, endDate })}
        presets={presetsFor(retrieval, props.coverage)}
        note={dateNote}
      />
      <SourceDisclosure
        summary={VariableCatalog.sources.find((entry) => entry.value === retrieval.source)?.label ?? ''}
        note={checks.unitValuesFromHydat ? VALIDATION.unitValuesFromHydat : null}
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
    </RetrievalPanel>
  );
}
