// The running export's progress with its cancel button, and the card of the last result, whose
// file the shell's opener opens or shows in its folder.
import { useEffect, useRef, useState } from 'react';
import { commandClient } from '../../lib/commandClient.ts';
import type { ExportResult, JobProgress } from '../../lib/types.ts';
import { countText, withPlurals } from '../../lib/counts.ts';
import { Button } from '../ui/button.tsx';
import type { ExportKind, KindedResult } from './useExportJob.ts';

function ProgressBar({ progress }: { progress: JobProgress }) {
  const max = progress.total ?? 1;
  const determinate = progress.total !== null && progress.total !== 0;
  return (
    <progress
      className="job-progress-bar"
      max={max}
      value={determinate ? progress.completed : undefined}
      aria-label={progress.message}
    />
  );
}

// Which station of how many: the back end counts the stations done, the page the one under way.
export function progressCount(progress: JobProgress): string | null {
  const { total, completed, phase } = progress;
  if (total === null || total === 0) return null;
  const shown = phase === 'query' ? Math.min(completed + 1, total) : completed;
  return `${shown} of ${total}`;
}

export const pluralStations = (count: number): string => countText(count, 'station');

// A metadata export writes one row (or shape) a station and leaves its station lists empty, so
// its rows are its stations.
function exportedStationCount(result: ExportResult, kind: ExportKind): number | null {
  if (kind === 'metadata') return result.rowCount;
  return Array.isArray(result.exportedStations) ? result.exportedStations.length : null;
}

export function exportHeadline(result: ExportResult, kind: ExportKind): string {
  const parts = [
    result.omittedStations.length > 0 ? 'Export complete with gaps' : 'Export complete',
    countText(result.rowCount, 'row'),
  ];
  const stations = exportedStationCount(result, kind);
  if (stations !== null) parts.push(pluralStations(stations));
  return parts.join(' · ');
}

const OPEN_FAILED = 'The system has no program to open this file. Use Show in folder, or open it from your files.';
const SHOW_FAILED = 'The system could not show this file in a folder. Its path is under Details.';
const NOTHING_WRITTEN =
  'No rows were written: the stations have no values for the chosen variables and dates. Check the chosen variables and the date range.';

// A series export of no rows is a file of headers only; the user is told rather than left to find it.
function nothingWritten(result: ExportResult, kind: ExportKind): boolean {
  return kind !== 'metadata' && result.rowCount === 0;
}

function PathLine({ path }: { path: string }) {
  return (
    <div className="truncate" title={path}>
      {path}
    </div>
  );
}

export function ExportResultCard({
  result,
  kind,
  onOpenFile,
  onShowInFolder,
}: {
  result: ExportResult;
  kind: ExportKind;
  onOpenFile: (path: string) => Promise<void>;
  onShowInFolder: (path: string) => Promise<void>;
}) {
  const [detailsOpen, setDetailsOpen] = useState(false);
  const [openerFailure, setOpenerFailure] = useState<string | null>(null);
  const opening = (open: (path: string) => Promise<void>, failure: string) => () => {
    setOpenerFailure(null);
    open(result.path).catch(() => setOpenerFailure(failure));
  };
  const desktop = commandClient.isDesktop();
  // The card lands at the foot of the panel's scrolling content: brought into view whole, with
  // its details when they open, its buttons never wait below the fold.
  const card = useRef<HTMLDivElement>(null);
  useEffect(() => {
    card.current?.scrollIntoView({ block: 'nearest' });
  }, [result, detailsOpen]);
  return (
    <div ref={card} className="export-result">
      <div className="text-xs font-semibold">{exportHeadline(result, kind)}</div>
      {nothingWritten(result, kind) && (
        <div className="export-result-warning" role="alert">
          {NOTHING_WRITTEN}
        </div>
      )}
      {result.warnings.map((warning, index) => (
        <div key={index} className="export-result-warning">
          {withPlurals(warning)}
        </div>
      ))}
      <div className="mt-2 flex flex-wrap items-center gap-1.5">
        {desktop && (
          <>
            <Button variant="outline" size="sm" onClick={opening(onOpenFile, OPEN_FAILED)}>
              Open file
            </Button>
            <Button variant="outline" size="sm" onClick={opening(onShowInFolder, SHOW_FAILED)}>
              Show in folder
            </Button>
          </>
        )}
        <Button variant="ghost" size="sm" aria-expanded={detailsOpen} onClick={() => setDetailsOpen(!detailsOpen)}>
          Details
        </Button>
      </div>
      {openerFailure !== null && (
        <div className="export-result-opener-failure" role="status">
          {openerFailure}
        </div>
      )}
      {detailsOpen && (
        <div className="export-result-details">
          <PathLine path={result.path} />
          <PathLine path={result.metadataPath} />
          <div className="break-all">SHA-256 {result.sha256}</div>
        </div>
      )}
    </div>
  );
}

export function JobActivity({
  progress,
  result,
  running,
  cancelled,
  pending,
  onCancel,
}: {
  progress: JobProgress | null;
  result: KindedResult | null;
  running: boolean;
  cancelled: boolean;
  pending: boolean;
  onCancel: () => void;
}) {
  if (progress === null && result === null && !cancelled) return null;
  const count = progress === null ? null : progressCount(progress);
  return (
    <section className="retrieval-section retrieval-job" aria-label="Job activity">
      <h3 className="retrieval-heading">Job activity</h3>
      {progress !== null && (
        <div className="job-progress">
          <div className="flex items-baseline justify-between gap-2 text-xs">
            <strong className="truncate">{withPlurals(progress.message)}</strong>
            <span className="job-phase">{progress.phase.toUpperCase()}</span>
          </div>
          {count !== null && <div className="job-count">{count}</div>}
          <ProgressBar progress={progress} />
          {running && (
            <Button variant="destructive" size="sm" className="self-start" onClick={onCancel}>
              Cancel job
            </Button>
          )}
        </div>
      )}
      {cancelled && (
        <div className="job-cancelled" role="status">
          <strong>Export cancelled</strong>
          {pending && <div className="job-cancelled-note">The next export can start once the request under way stops.</div>}
        </div>
      )}
      {result !== null && (
        <ExportResultCard
          result={result.value}
          kind={result.kind}
          onOpenFile={commandClient.openPath}
          onShowInFolder={commandClient.showInFolder}
        />
      )}
    </section>
  );
}
