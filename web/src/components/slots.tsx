// The views the app shell lays out, passed on from their own files, with the inputs the shell
// gives the detail panels.
import type { RetrievalSettings, RetrievalUpdate } from '../lib/pageTypes.ts';
import type {
  ClimateStation,
  ClimateStationCoverage,
  ClimateStationPreview,
  Station,
  StationCoverage,
} from '../lib/types.ts';

export { StationMap, type StationMapProps } from './map/StationMap.tsx';

export {
  ClimateRetrievalPanel,
  type ClimateRetrievalPanelProps,
} from './retrieval/ClimateRetrievalPanel.tsx';
export {
  HydrometricRetrievalPanel,
  type HydrometricRetrievalPanelProps,
} from './retrieval/HydrometricRetrievalPanel.tsx';

interface QueryInputs<T> {
  data: T | null;
  loading: boolean;
  error: string | null;
  // Asks again, as after a failure.
  retry: () => void;
}

export interface StationDetailPanelProps {
  isOpen: boolean;
  station: Station | null;
  coverage: QueryInputs<StationCoverage>;
  hydatInstalled: boolean;
  // False while the range may still be fitted to a coverage on its way.
  rangeSettled: boolean;
  retrieval: RetrievalSettings;
  onRetrievalChange: (settings: RetrievalSettings | RetrievalUpdate) => void;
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
export { StationDetailPanel } from './detail/StationDetailPanel.tsx';
export { ClimateStationDetailPanel } from './detail/ClimateStationDetailPanel.tsx';
