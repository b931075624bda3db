// Generated from the back end's record descriptions by tools/page-types; do not edit.
// Regenerate: cmake --build build --target page_types_file
// The records that cross the boundary to the back end, in their JSON form.

export interface Station {
  stationNumber: string;
  name: string;
  province: string;
  status: string;
  contributor: string | null;
  verticalDatum: string | null;
  realTime: boolean;
  rhbn: boolean;
  drainageAreaGross: number | null;
  drainageAreaEffective: number | null;
  longitude: number;
  latitude: number;
}

export type SwobLinkKind = 'climate' | 'wmo' | 'tc';

export interface SwobLink {
  kind: SwobLinkKind;
  value: string;
}

export interface ClimateStation {
  stnId: number;
  climateIdentifier: string | null;
  wmoIdentifier: string | null;
  tcIdentifier: string | null;
  name: string | null;
  provinceCode: string | null;
  provinceName: string | null;
  country: string | null;
  timezone: string | null;
  elevation: number | null;
  stationType: string | null;
  operatorName: string | null;
  firstDate: string | null;
  lastDate: string | null;
  dailyFirstDate: string | null;
  dailyLastDate: string | null;
  hourlyFirstDate: string | null;
  hourlyLastDate: string | null;
  hasHourlyData: boolean | null;
  hasNormalsData: boolean | null;
  hasMonthlySummary: boolean | null;
  longitude: number | null;
  latitude: number | null;
  swobLink: SwobLink | null;
}

export interface CatalogStatus {
  stationCount: number;
  lastUpdated: string | null;
  source: string;
  stale: boolean;
  notice: string | null;
}

export interface HydatStatus {
  installed: boolean;
  databasePath: string | null;
  releaseDate: string | null;
  sha256: string | null;
  sizeBytes: number | null;
}

export interface JobProgress {
  jobId: string;
  phase: string;
  completed: number;
  total: number | null;
  message: string;
}

export interface CoverageSpan {
  yearFrom: number;
  yearTo: number;
  recordLength: number;
}

export interface StationCoverage {
  stationNumber: string;
  discharge: CoverageSpan | null;
  level: CoverageSpan | null;
}

export interface DateSpan {
  firstDate: string;
  lastDate: string;
}

export interface ClimateStationCoverage {
  stnId: number;
  climateIdentifier: string | null;
  daily: DateSpan | null;
  hourly: DateSpan | null;
}

export interface HydroPoint {
  timestamp: string;
  localTimestamp: string | null;
  level: number | null;
  discharge: number | null;
  levelSymbol: string | null;
  dischargeSymbol: string | null;
  provisional: boolean;
  source: string;
}

export interface StationSeries {
  stationNumber: string;
  points: HydroPoint[];
  source: string;
}

export interface StationPreview {
  stationNumber: string;
  points: HydroPoint[];
  retrievedAt: string;
}

// A value and a flag for each climate variable, under the variable's name and that name + "Flag".
export interface ClimatePoint {
  localDate: string;
  source: string;
  [valueOrFlag: string]: number | string | null;
}

export interface ClimateSeries {
  stnId: number;
  climateIdentifier: string | null;
  wmoIdentifier: string | null;
  tcIdentifier: string | null;
  points: ClimatePoint[];
  source: string;
}

export interface SwobPoint {
  timestamp: string;
  stationName: string | null;
  airTemperature: number | null;
  airTemperatureUnit: string | null;
  airTemperatureQuality: number | null;
  relativeHumidity: number | null;
  relativeHumidityUnit: string | null;
  precipitation1h: number | null;
  precipitation1hUnit: string | null;
  snowDepth: number | null;
  snowDepthUnit: string | null;
  source: string;
}

export interface ClimateStationPreview {
  stnId: number;
  linkedBy: SwobLink | null;
  points: SwobPoint[];
  retrievedAt: string;
  warning: string | null;
}

export interface ExportResult {
  path: string;
  metadataPath: string;
  rowCount: number;
  sha256: string;
  exportedStations: string[];
  omittedStations: string[];
  warnings: string[];
}

export interface WatershedBoundary {
  name: string;
  sourceFormat: string;
  featureCount: number;
  geojson: { type: 'FeatureCollection'; features: unknown[] };
  bbox: [number, number, number, number];
}

export type HydrometricVariable = 'discharge' | 'level';
export type RecordType =
  | 'dailyMeans'
  | 'unitValues'
  | 'monthlyMeans'
  | 'annualPeaks'
  | 'annualStatistics';
export type SourcePreference = 'auto' | 'geoMet' | 'hydat';
export type PreviewResolution = 'hourly' | 'daily';
export type ClimateResolution = 'daily' | 'hourly';
export type ClimateVariable =
  | 'meanTemp'
  | 'maxTemp'
  | 'minTemp'
  | 'totalPrecip'
  | 'totalRain'
  | 'totalSnow'
  | 'snowOnGround'
  | 'maxRelHumidity'
  | 'minRelHumidity'
  | 'speedMaxGust'
  | 'directionMaxGust'
  | 'heatingDegreeDays'
  | 'coolingDegreeDays'
  | 'temp'
  | 'dewPointTemp'
  | 'relativeHumidity'
  | 'precipAmount'
  | 'windSpeed'
  | 'windDirection'
  | 'stationPressure'
  | 'visibility'
  | 'windchill'
  | 'humidex';
export type MetadataExportFormat = 'csv' | 'shapefile';

// A key left out does not filter; the page filters by search text and map area itself.
export interface StationQuery {
  search?: string | null;
  provinces?: string[] | null;
  activeOnly?: boolean | null;
  realTimeOnly?: boolean | null;
  bbox?: [number, number, number, number] | null;
  limit?: number | null;
}

export interface ClimateStationQuery {
  search?: string | null;
  provinces?: string[] | null;
  activeOnly?: boolean | null;
  hasDailyData?: boolean | null;
  hasHourlyData?: boolean | null;
  recentOnly?: boolean | null;
  bbox?: [number, number, number, number] | null;
  limit?: number | null;
}

export interface DataRequest {
  stationNumbers: string[];
  startDate: string;
  endDate: string;
  variables: HydrometricVariable[];
  source: SourcePreference;
  recordType?: RecordType;
}

export interface ClimateDataRequest {
  stnIds: number[];
  startDate: string;
  endDate: string;
  resolution: ClimateResolution;
  variables: ClimateVariable[];
}

export interface ExportRequest {
  jobId: string;
  path: string;
  data: DataRequest;
}

export interface ClimateExportRequest {
  jobId: string;
  path: string;
  data: ClimateDataRequest;
}

export interface StationMetadataExportRequest {
  jobId: string;
  path: string;
  stationNumbers: string[];
  format: MetadataExportFormat;
}

export interface ClimateStationMetadataExportRequest {
  jobId: string;
  path: string;
  stnIds: number[];
  format: MetadataExportFormat;
}
