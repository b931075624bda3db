// The running export's progress with its cancel button, and the card of the last result, whose
// file the shell's opener opens or shows in its folder.
import { useState } from 'react';
import { commandClient } from '../../lib/commandClient.ts';
import type { ExportResult, JobProgress } from '../../lib/types.ts';
import { Button } from '../ui/button.tsx';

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

function pluralStations(count: number): string {
  return `${count} station${count === 1 ? '' : 's'}`;
}

export function exportHeadline(result: ExportResult): string {
  const parts = [
    result.omittedStations.length > 0 ? 'Export complete with gaps' : 'Export complete',
    `${result.rowCount.toLocaleString()} rows`,
  ];
  if (Array.isArray(result.exportedStations)) parts.push(pluralStations(result.exportedStations.length));
  return parts.join(' · ');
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
  onOpenFile,
  onShowInFolder,
}: {
  result: ExportResult;
  onOpenFile: (path: string) => void;
  onShowInFolder: (path: string) => void;
}) {
  const [detailsOpen, setDetailsOpen] = useState(false);
  const desktop = commandClient.isDesktop();
  return (
    <div className="export-result">
      <div className="text-xs font-semibold">{exportHeadline(result)}</div>
      {result.warnings.map((warning, index) => (
        <div key={index} className="export-result-warning">
          {warning}
        </div>
      ))}
      <div className="mt-2 flex flex-wrap items-center gap-1.5">
        {desktop && (
          <>
            <Button variant="outline" size="sm" onClick={() => onOpenFile(result.path)}>
              Open file
            </Button>
            <Button variant="outline" size="sm" onClick={() => onShowInFolder(result.path)}>
              Show in folder
            </Button>
          </>
        )}
        <Button variant="ghost" size="sm" aria-expanded={detailsOpen} onClick={() => setDetailsOpen(!detailsOpen)}>
          Details
        </Button>
      </div>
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
  onCancel,
}: {
  progress: JobProgress | null;
  result: ExportResult | null;
  running: boolean;
  onCancel: () => void;
}) {
  if (progress === null && result === null) return null;
  return (
    <section className="retrieval-section retrieval-job" aria-label="Job activity">
      <h3 className="retrieval-heading">Job activity</h3>
      {progress !== null && (
        <div className="job-progress">
          <div className="flex items-baseline justify-between gap-2 text-xs">
            <strong className="truncate">{progress.message}</strong>
            <span className="job-phase">{progress.phase.toUpperCase()}</span>
          </div>
          <ProgressBar progress={progress} />
          {running && (
            <Button variant="destructive" size="sm" className="self-start" onClick={onCancel}>
              Cancel job
            </Button>
          )}
        </div>
      )}
      {result !== null && (
        <ExportResultCard
          result={result}
          onOpenFile={commandClient.openPath}
          onShowInFolder={commandClient.showInFolder}
        />
      )}
    </section>
  );
}
