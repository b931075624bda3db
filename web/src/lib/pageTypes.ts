// The page's own types: its state and settings, which no back-end record describes.
import type {
  ClimateDataRequest,
  HydrometricVariable,
  RecordType,
  SourcePreference,
} from './types.ts';

export type Domain = 'hydrometric' | 'meteorological';
export type Theme = 'dark' | 'light';
// How the first-run setup is getting the archive.
export type SetupKind = 'download' | 'import';

// A climate series request as the page sends it: one more key, `source`, names which of the two
// climate series it asks for. The back end's record has no such field and ignores the key.
export type ClimateSeriesSource = 'climateDaily' | 'climateHourly';
export type SentClimateDataRequest = ClimateDataRequest & { source: ClimateSeriesSource };

// A domain's catalogue filters, as the search palette sets them.
export interface StationFilters {
  search: string;
  provinces: string[];
  activeOnly: boolean;
  realTimeOnly: boolean;
}

export interface RetrievalSettings {
  startDate: string;
  endDate: string;
  variables: HydrometricVariable[];
  recordType: RecordType;
  source: SourcePreference;
}

// A change of the settings other than their dates, made from the settings it is applied to.
export type RetrievalUpdate = (current: RetrievalSettings) => RetrievalSettings;
