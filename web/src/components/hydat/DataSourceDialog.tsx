// The data-source manager: the state of the local HYDAT archive, and its import and download at
// any time. It keeps its own two runs and the last job progress of any job while mounted.
import {
  Database01Icon,
  Download01Icon,
  FileImportIcon,
  InformationCircleIcon,
  Loading03Icon,
} from '@hugeicons/core-free-icons';
import { useState } from 'react';
import { commandClient } from '../../lib/commandClient.ts';
import type { HydatStatus, JobProgress } from '../../lib/types.ts';
import { useHydatRuns } from '../../lib/useHydatRuns.ts';
import { useShellEvent } from '../../lib/useShellEvent.ts';
import { Badge } from '../ui/badge.tsx';
import { Button } from '../ui/button.tsx';
import { Icon } from '../ui/icon.tsx';
import { Modal, ModalBody, ModalFooter, ModalHeader } from '../ui/modal.tsx';
import { megabytesText, percentText, progressPercent } from './hydatText.ts';
import { JobProgressBar } from './JobProgressBar.tsx';
import './hydat.css';
import { FailureText } from '../ui/failure-text.tsx';

export interface DataSourceDialogProps {
  open: boolean;
  status: HydatStatus | null;
  onClose: () => void;
  onInstalled: (status: HydatStatus) => void;
}

const EXPLAINER =
  'The quarterly HYDAT SQLite archive provides fast, finalized daily water level and discharge records without repeated API calls. The current download is approximately 266 MB compressed. You can keep using online GeoMet data without HYDAT; install or update it here whenever you want.';

function StatusCard({ status }: { status: HydatStatus | null }) {
  const installed = status?.installed === true;
  return (
    <div className="source-status-card">
      <Icon icon={Database01Icon} size={20} className="text-primary" />
      <div className="min-w-0 flex-1">
        <div className="source-status-title">{installed ? 'HYDAT installed' : 'HYDAT not installed'}</div>
        <div className="source-status-detail">
          {installed
            ? `Release ${status.releaseDate ?? 'unknown'} · ${megabytesText(status.sizeBytes)}`
            : 'Optional local archive for fast historical daily records.'}
        </div>
      </div>
      {installed ? <Badge variant="positive">READY</Badge> : <Badge variant="outline">ONLINE ONLY</Badge>}
    </div>
  );
}

function ProgressBlock({ progress }: { progress: JobProgress }) {
  const percent = progressPercent(progress);
  return (
    <div className="job-progress">
      <div className="job-progress-row">
        <span className="job-progress-message">{progress.message}</span>
        <span className="job-progress-figure">
          {percent === null ? progress.phase.toUpperCase() : percentText(percent)}
        </span>
      </div>
      <JobProgressBar
        label="HYDAT job progress"
        max={progress.total ?? 1}
        value={percent === null ? null : progress.completed}
      />
    </div>
  );
}

export function DataSourceDialog({ open, status, onClose, onInstalled }: DataSourceDialogProps) {
  const [progress, setProgress] = useState<JobProgress | null>(null);
  useShellEvent(commandClient.subscribeJobProgress, setProgress);

  // A new run clears only its own failure, so the other run's stays on view.
  const { install, importArchive } = useHydatRuns(onInstalled);

  const busy = install.isPending || importArchive.isPending;
  const error = install.error ?? importArchive.error;

  // Outside the shell there is no archive to pick, and the import's own refusal says why.
  const importExisting = async () => {
    if (!commandClient.isDesktop()) {
      importArchive.mutate('');
      return;
    }
    const path = await commandClient.pickHydatArchive().catch(() => null);
    if (path !== null) importArchive.mutate(path);
  };

  return (
    <Modal open={open} onClose={onClose} className="data-source-dialog">
      <ModalHeader eyebrow="LOCAL ARCHIVE" title="HYDAT data source" closeLabel="Close data source manager" />
      <ModalBody className="hydat-dialog-body">
        <StatusCard status={status} />
        <p className="hydat-explainer">
          <Icon icon={InformationCircleIcon} size={15} />
          <span>{EXPLAINER}</span>
        </p>
        {busy && progress !== null && <ProgressBlock progress={progress} />}
        {error !== null && <div className="validation-message"><FailureText text={error.message} /></div>}
      </ModalBody>
      <ModalFooter>
        <Button variant="secondary" disabled={busy} onClick={() => void importExisting()}>
          <Icon icon={importArchive.isPending ? Loading03Icon : FileImportIcon} spinning={importArchive.isPending} />
          Import existing archive
        </Button>
        <Button disabled={busy} onClick={() => install.mutate()}>
          <Icon icon={install.isPending ? Loading03Icon : Download01Icon} spinning={install.isPending} />
          Download latest HYDAT
        </Button>
      </ModalFooter>
    </Modal>
  );
}
