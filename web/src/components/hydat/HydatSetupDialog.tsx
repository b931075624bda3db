// The first-run HYDAT setup: in front of everything until the archive is installed or the user
// goes on online only. The app shell carries out its actions and holds its state.
import { AlertDialog } from '@base-ui/react/alert-dialog';
import {
  Database01Icon,
  Download01Icon,
  FileImportIcon,
  InformationCircleIcon,
  Loading03Icon,
  Refresh01Icon,
} from '@hugeicons/core-free-icons';
import type { SetupKind } from '../../lib/pageTypes.ts';
import type { JobProgress } from '../../lib/types.ts';
import { Button } from '../ui/button.tsx';
import { wrapTabAtEdges } from '../ui/focusWrap.ts';
import { Icon } from '../ui/icon.tsx';
import { progressPercent, setupPhaseText } from './hydatText.ts';
import { JobProgressBar } from './JobProgressBar.tsx';
import './hydat.css';
import { FailureText } from '../ui/failure-text.tsx';

export interface HydatSetupDialogProps {
  progress: JobProgress | null;
  error: Error | null;
  setupStarted: boolean;
  setupKind: SetupKind | null;
  onDownload: () => void;
  onImport: () => void;
  onRetry: () => void;
  onContinue: () => void;
}

type SetupState = 'choosing' | 'running' | 'paused';

const EXPLAINER =
  'HYDAT unlocks fast historical queries offline. First-time setup is about 266 MB. It is optional: historical requests can also use the online ECCC GeoMet service.';

function setupState({ setupStarted, error }: HydatSetupDialogProps): SetupState {
  if (!setupStarted) return 'choosing';
  return error === null ? 'running' : 'paused';
}

function headingText(state: SetupState, kind: SetupKind | null) {
  if (state === 'choosing') return 'Set up historical data';
  if (state === 'paused') return 'HYDAT setup needs attention';
  return kind === 'import' ? 'Importing HYDAT' : 'Downloading HYDAT';
}

function statusLines(state: SetupState, progress: JobProgress | null): [string, string] {
  if (state === 'choosing') {
    return [
      'Choose how to use historical hydrometric data',
      'Import an archive you already have, download the latest release, or stay online-only.',
    ];
  }
  if (state === 'paused') {
    return ['Setup paused', 'You can continue with online GeoMet data, or retry the archive setup'];
  }
  return [progress?.message ?? 'Starting HYDAT setup', setupPhaseText(progress)];
}

function StatusIcon({ state, progress }: { state: SetupState; progress: JobProgress | null }) {
  if (state !== 'paused' && progress?.phase === 'download') {
    return <Icon icon={Download01Icon} size={20} className="text-primary" />;
  }
  if (state === 'running') return <Icon icon={Loading03Icon} size={20} spinning className="text-primary" />;
  return <Icon icon={Database01Icon} size={20} className="text-primary" />;
}

function SetupProgressBar({ progress }: { progress: JobProgress | null }) {
  const percent = progress === null ? null : progressPercent(progress);
  const determinate = progress?.phase === 'download' && percent !== null;
  return (
    <JobProgressBar
      label="HYDAT setup progress"
      max={progress?.total ?? 1}
      value={determinate ? progress.completed : null}
    />
  );
}

function Footer({ state, ...props }: HydatSetupDialogProps & { state: SetupState }) {
  const continueLabel = state === 'choosing' ? 'Continue online only' : 'Continue while setup runs';
  return (
    <div className="modal-footer hydat-setup-footer">
      <div className="hydat-setup-actions">
        {state === 'choosing' && (
          <>
            <Button variant="secondary" onClick={props.onImport}>
              <Icon icon={FileImportIcon} />
              Import existing archive
            </Button>
            <Button onClick={props.onDownload}>
              <Icon icon={Download01Icon} />
              Download latest HYDAT
            </Button>
          </>
        )}
        {state === 'running' && (
          <span className="hydat-setup-note">
            <Icon icon={InformationCircleIcon} size={13} />
            {`${props.setupKind === 'import' ? 'Import' : 'Download'} continues in the background`}
          </span>
        )}
        {state === 'paused' && (
          <Button onClick={props.onRetry}>
            <Icon icon={Refresh01Icon} />
            Retry HYDAT check
          </Button>
        )}
      </div>
      <Button variant="secondary" onClick={props.onContinue}>
        {continueLabel}
      </Button>
    </div>
  );
}

export function HydatSetupDialog(props: HydatSetupDialogProps) {
  const { progress, error, onContinue } = props;
  const state = setupState(props);
  const [firstLine, secondLine] = statusLines(state, progress);
  return (
    <AlertDialog.Root
      open
      // Escape goes on online only in every state; a press on the backdrop does nothing.
      onOpenChange={(open, details) => {
        if (!open && details.reason === 'escape-key') onContinue();
      }}
    >
      <AlertDialog.Portal>
        <AlertDialog.Backdrop className="hydat-bootstrap-backdrop" />
        <AlertDialog.Popup className="modal hydat-bootstrap-dialog" onKeyDown={wrapTabAtEdges}>
          <div className="modal-header">
            <div className="min-w-0 flex-1">
              <div className="eyebrow">LOCAL ARCHIVE</div>
              <AlertDialog.Title className="modal-title">{headingText(state, props.setupKind)}</AlertDialog.Title>
            </div>
          </div>
          <div className="modal-body hydat-dialog-body">
            <div className="source-status-card">
              <StatusIcon state={state} progress={progress} />
              <div className="min-w-0 flex-1">
                <div className="source-status-title">{firstLine}</div>
                <div className="source-status-detail">{secondLine}</div>
                {state === 'running' && <SetupProgressBar progress={progress} />}
              </div>
            </div>
            <p className="hydat-explainer">
              <Icon icon={InformationCircleIcon} size={15} />
              <span>{EXPLAINER}</span>
            </p>
            {state === 'paused' && error !== null && <div className="validation-message"><FailureText text={error.message} /></div>}
          </div>
          <Footer state={state} {...props} />
        </AlertDialog.Popup>
      </AlertDialog.Portal>
    </AlertDialog.Root>
  );
}
