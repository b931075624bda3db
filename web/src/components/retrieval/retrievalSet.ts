// What both retrieval panels make of their set: the station records known for its ids, the rows
// of its list, the active station it can take, and the starting of its station metadata exports.
import type { ExportResult, MetadataExportFormat } from '../../lib/types.ts';
import { metadataFilters } from './exportRequests.ts';
import type { StationRow } from './RetrievalFrame.tsx';
import type { ExportJob } from './useExportJob.ts';

export interface SetStations<T> {
  selected: string[];
  stations: T[];
  activeStation: T | null;
  idOf: (station: T) => string;
  titleOf: (station: T | null, id: string) => string;
  detailOf: (station: T) => string | null;
}

export function retrievalSet<T extends { name: string | null }>(set: SetStations<T>) {
  const { selected, activeStation, idOf, titleOf } = set;
  const known = activeStation === null ? set.stations : [...set.stations, activeStation];
  const lookup = (id: string) => known.find((station) => idOf(station) === id) ?? null;
  const records = selected.flatMap((id) => {
    const record = lookup(id);
    return record === null ? [] : [record];
  });
  const rows: StationRow[] = selected.map((id) => {
    const record = lookup(id);
    return {
      id,
      title: titleOf(record, id),
      name: record?.name ?? 'Selected station',
      detail: record === null ? null : set.detailOf(record),
    };
  });
  const activeId = activeStation === null ? null : idOf(activeStation);
  const addable =
    activeId !== null && !selected.includes(activeId) ? { id: activeId, title: titleOf(activeStation, activeId) } : null;
  return { records, rows, activeId, addable };
}

export interface MetadataExport {
  fileName: (count: number, format: MetadataExportFormat) => string;
  message: string;
  run: (jobId: string, path: string, format: MetadataExportFormat) => Promise<ExportResult>;
}

// The station metadata export of a non-empty set, in either format.
export function metadataExporter(job: ExportJob, count: number, exporter: MetadataExport) {
  return (format: MetadataExportFormat) => {
    if (count === 0) return;
    void job.start({
      kind: 'metadata',
      defaultName: exporter.fileName(count, format),
      filters: metadataFilters(format),
      message: exporter.message,
      run: (jobId, path) => exporter.run(jobId, path, format),
    });
  };
}
