// The places in the layout of the views that are not built yet: the map with its search, the
// retrieval panels, the detail panels and the HYDAT dialogs. Each takes the inputs the app
// shell gives the real view and draws only an empty, labelled frame.
import { Database01Icon } from '@hugeicons/core-free-icons';
import type {
  ClimateStation,
  ClimateStationCoverage,
  ClimateStationPreview,
  HydatStatus,
  JobProgress,
  RetrievalSettings,
  Station,
  StationCoverage,
} from '../lib/types.ts';
import type { SetupKind } from '../app/useHydat.ts';
import { cn } from './ui/cn.ts';
import { Icon } from './ui/icon.tsx';
import { Modal, ModalBody, ModalClose, ModalFooter, ModalHeader } from './ui/modal.tsx';

export { StationMap, type StationMapProps } from './map/StationMap.tsx';

function Placeholder({ label, detail, className }: { label: string; detail?: string; className?: string }) {
  return (
    <div className={cn('slot-placeholder', className)} data-placeholder={label}>
      <div>
        <div className="eyebrow">{label}</div>
        {detail !== undefined && <div className="mt-1 text-xs font-semibold text-foreground">{detail}</div>}
      </div>
    </div>
  );
}

interface RetrievalPanelCommon {
  isOpen: boolean;
  onOpenChange: (open: boolean) => void;
  onToggleSelected: (id: string) => void;
  onClearSelected: () => void;
}

export interface HydrometricRetrievalPanelProps extends RetrievalPanelCommon {
  selectedStationNumbers: string[];
  stations: Station[];
  activeStation: Station | null;
  hydatStatus: HydatStatus | null;
  retrieval: RetrievalSettings;
  onRetrievalChange: (settings: RetrievalSettings) => void;
  coverage: StationCoverage | null;
}

export interface ClimateRetrievalPanelProps extends RetrievalPanelCommon {
  selectedClimateIds: string[];
  stations: ClimateStation[];
  activeStation: ClimateStation | null;
}

export function HydrometricRetrievalPanel({ isOpen }: HydrometricRetrievalPanelProps) {
  return isOpen ? <Placeholder label="Retrieval" className="retrieval-slot" /> : null;
}

export function ClimateRetrievalPanel({ isOpen }: ClimateRetrievalPanelProps) {
  return isOpen ? <Placeholder label="Retrieval" className="retrieval-slot" /> : null;
}

interface QueryInputs<T> {
  data: T | null;
  loading: boolean;
  error: string | null;
}

export interface StationDetailPanelProps {
  isOpen: boolean;
  station: Station | null;
  coverage: QueryInputs<StationCoverage>;
  hydatInstalled: boolean;
  retrieval: RetrievalSettings;
  onRetrievalChange: (settings: RetrievalSettings) => void;
  onOpenDataSources: () => void;
  onClose: () => void;
}

export interface ClimateStationDetailPanelProps {
  isOpen: boolean;
  station: ClimateStation | null;
  coverage: QueryInputs<ClimateStationCoverage>;
  preview: QueryInputs<ClimateStationPreview>;
  onClose: () => void;
}

// Drawn once the station list holds the active station.
export function StationDetailPanel({ isOpen, station }: StationDetailPanelProps) {
  if (!isOpen || station === null) return null;
  return <Placeholder label="Station detail" detail={station.stationNumber} className="data-panel" />;
}

export function ClimateStationDetailPanel({ isOpen, station }: ClimateStationDetailPanelProps) {
  if (!isOpen || station === null) return null;
  return <Placeholder label="Station detail" detail={String(station.stnId)} className="data-panel" />;
}

export interface DataSourceDialogProps {
  open: boolean;
  status: HydatStatus | null;
  onClose: () => void;
  onInstalled: (status: HydatStatus) => void;
}

// Says plainly that the archive cannot be managed from the page yet.
export function DataSourceDialog({ open, onClose }: DataSourceDialogProps) {
  return (
    <Modal open={open} onClose={onClose} className="data-source-dialog">
      <ModalHeader
        icon={<Icon icon={Database01Icon} size={20} className="text-primary" />}
        eyebrow="Local archive"
        title="HYDAT data source"
        closeLabel="Close data source manager"
      />
      <ModalBody>
        <Placeholder label="Not available in this build" />
      </ModalBody>
      <ModalFooter>
        <ModalClose>Close</ModalClose>
      </ModalFooter>
    </Modal>
  );
}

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

// The first-run setup dialog has no place of its own on the page until it is built.
export function HydatSetupDialog(_props: HydatSetupDialogProps) {
  return null;
}
