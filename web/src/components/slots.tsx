// The places in the layout of the views that are not built yet: the map with its search, the
// detail panels. Each takes the inputs the app shell gives the real view and draws only an empty,
// labelled frame. The retrieval panels are passed on from their files.
import type {
  ClimateStation,
  ClimateStationCoverage,
  ClimateStationPreview,
  Domain,
  RetrievalSettings,
  Station,
  StationCoverage,
  StationFilters,
  Theme,
} from '../lib/types.ts';
import { cn } from './ui/cn.ts';

export interface StationMapProps {
  domain: Domain;
  theme: Theme;
  stations: Station[];
  filters: StationFilters;
  activeStationId: string | null;
  selectedIds: string[];
  recentStationIds: string[];
  isLoading: boolean;
  onFiltersChange: (filters: StationFilters) => void;
  onActivate: (id: string) => void;
  onToggleSelected?: (id: string) => void;
  onAddManySelected?: (ids: string[]) => void;
  onVisibleCountChange: (count: number) => void;
  focusNonce: number;
}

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

export function StationMap({ domain }: StationMapProps) {
  const name = domain === 'hydrometric' ? 'Hydrometric' : 'Meteorological';
  return (
    <section className="map-region" aria-label={`${name} station map`}>
      <Placeholder label="Station map" />
    </section>
  );
}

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
export { StationDetailPanel } from './detail/StationDetailPanel.tsx';
export { ClimateStationDetailPanel } from './detail/ClimateStationDetailPanel.tsx';
