// The texts both HYDAT dialogs make from a status or a job's progress.
import type { JobProgress } from '../../lib/types.ts';

const MEBIBYTE = 1_048_576;

export function megabytesText(bytes: number | null | undefined): string {
  if (bytes === null || bytes === undefined) return 'Unknown size';
  return `${(bytes / MEBIBYTE).toFixed(1)} MB`;
}

// Only a known, non-zero total gives a share.
export function progressPercent(progress: JobProgress): number | null {
  if (progress.total === null || progress.total <= 0) return null;
  return (progress.completed / progress.total) * 100;
}

export function percentText(percent: number): string {
  return `${percent.toFixed(1)}%`;
}

// The setup dialog's line under the progress message.
export function setupPhaseText(progress: JobProgress | null): string {
  const percent = progress === null ? null : progressPercent(progress);
  if (progress?.phase === 'download' && percent !== null) {
    return `${percentText(percent)} · ${megabytesText(progress.completed)} / ${megabytesText(progress.total)}`;
  }
  switch (progress?.phase) {
    case 'download':
      return 'Receiving archive';
    case 'extract':
      return 'Unpacking archive';
    case 'validate':
      return 'Checking database integrity';
    case 'install':
      return 'Moving database into place';
    default:
      return 'Contacting official distribution';
  }
}
