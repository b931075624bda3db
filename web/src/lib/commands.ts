// Generated from the back end's command descriptions by tools/page-types; do not edit.
// Regenerate: cmake --build build --target page_types_file
// Each command the page invokes: its arguments and its reply, in their JSON form.
import type {
  CatalogStatus,
  ClimateDataRequest,
  ClimateExportRequest,
  ClimateSeries,
  ClimateStation,
  ClimateStationCoverage,
  ClimateStationMetadataExportRequest,
  ClimateStationPreview,
  ClimateStationQuery,
  DataRequest,
  ExportRequest,
  ExportResult,
  HydatStatus,
  PreviewResolution,
  Station,
  StationCoverage,
  StationMetadataExportRequest,
  StationPreview,
  StationQuery,
  StationSeries,
  WatershedBoundary,
} from './types.ts';

export interface Commands {
  cancel_job: {
    args: { jobId: string };
    reply: null;
  };
  list_stations: {
    args: { query: StationQuery };
    reply: Station[];
  };
  catalog_status: {
    args: Record<string, never>;
    reply: CatalogStatus;
  };
  station_coverage: {
    args: { stationNumber: string };
    reply: StationCoverage;
  };
  list_climate_stations: {
    args: { query: ClimateStationQuery };
    reply: ClimateStation[];
  };
  climate_catalog_status: {
    args: Record<string, never>;
    reply: CatalogStatus;
  };
  climate_station_coverage: {
    args: { stnId: number };
    reply: ClimateStationCoverage;
  };
  hydat_status: {
    args: Record<string, never>;
    reply: HydatStatus;
  };
  load_watershed_boundary: {
    args: { path: string };
    reply: WatershedBoundary;
  };
  import_hydat: {
    args: { path: string; jobId: string };
    reply: HydatStatus;
  };
  install_latest_hydat: {
    args: { jobId: string };
    reply: HydatStatus;
  };
  ensure_latest_hydat: {
    args: { jobId: string };
    reply: HydatStatus;
  };
  station_preview: {
    args: { stationNumber: string; days?: number | null; resolution?: PreviewResolution | null };
    reply: StationPreview;
  };
  refresh_station_catalog: {
    args: Record<string, never>;
    reply: CatalogStatus;
  };
  refresh_climate_catalog: {
    args: Record<string, never>;
    reply: CatalogStatus;
  };
  query_series: {
    args: { request: DataRequest };
    reply: StationSeries[];
  };
  query_climate_series: {
    args: { request: ClimateDataRequest };
    reply: ClimateSeries[];
  };
  climate_station_preview: {
    args: { stnId: number; days?: number | null };
    reply: ClimateStationPreview;
  };
  export_data: {
    args: { request: ExportRequest };
    reply: ExportResult;
  };
  export_climate_data: {
    args: { request: ClimateExportRequest };
    reply: ExportResult;
  };
  export_station_metadata: {
    args: { request: StationMetadataExportRequest };
    reply: ExportResult;
  };
  export_climate_station_metadata: {
    args: { request: ClimateStationMetadataExportRequest };
    reply: ExportResult;
  };
}

export type CommandName = keyof Commands;
export type CommandArgs<C extends CommandName> = Commands[C]['args'];
export type CommandReply<C extends CommandName> = Commands[C]['reply'];
