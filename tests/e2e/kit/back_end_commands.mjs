// Generated from the back end's command descriptions by tools/page-types; do not edit.
// Regenerate: cmake --build build --target page_types_file
// Each command of the back end: whether it runs on the main thread, its argument keys
// (whether each is required, and its TypeScript type) and the TypeScript type of its reply.
export const COMMANDS = {
  cancel_job: {
    mode: "synchronous",
    args: { jobId: { required: true, type: "string" } },
    reply: "null",
  },
  list_stations: {
    mode: "synchronous",
    args: { query: { required: true, type: "StationQuery" } },
    reply: "Station[]",
  },
  catalog_status: {
    mode: "synchronous",
    args: {},
    reply: "CatalogStatus",
  },
  station_coverage: {
    mode: "asynchronous",
    args: { stationNumber: { required: true, type: "string" } },
    reply: "StationCoverage",
  },
  list_climate_stations: {
    mode: "synchronous",
    args: { query: { required: true, type: "ClimateStationQuery" } },
    reply: "ClimateStation[]",
  },
  climate_catalog_status: {
    mode: "synchronous",
    args: {},
    reply: "CatalogStatus",
  },
  climate_station_coverage: {
    mode: "synchronous",
    args: { stnId: { required: true, type: "number" } },
    reply: "ClimateStationCoverage",
  },
  hydat_status: {
    mode: "asynchronous",
    args: {},
    reply: "HydatStatus",
  },
  load_watershed_boundary: {
    mode: "synchronous",
    args: { path: { required: true, type: "string" } },
    reply: "WatershedBoundary",
  },
  import_hydat: {
    mode: "synchronous",
    args: { path: { required: true, type: "string" }, jobId: { required: true, type: "string" } },
    reply: "HydatStatus",
  },
  install_latest_hydat: {
    mode: "asynchronous",
    args: { jobId: { required: true, type: "string" } },
    reply: "HydatStatus",
  },
  ensure_latest_hydat: {
    mode: "asynchronous",
    args: { jobId: { required: true, type: "string" } },
    reply: "HydatStatus",
  },
  station_preview: {
    mode: "asynchronous",
    args: { stationNumber: { required: true, type: "string" }, days: { required: false, type: "number | null" }, resolution: { required: false, type: "PreviewResolution | null" } },
    reply: "StationPreview",
  },
  refresh_station_catalog: {
    mode: "asynchronous",
    args: {},
    reply: "CatalogStatus",
  },
  refresh_climate_catalog: {
    mode: "asynchronous",
    args: {},
    reply: "CatalogStatus",
  },
  query_series: {
    mode: "asynchronous",
    args: { request: { required: true, type: "DataRequest" } },
    reply: "StationSeries[]",
  },
  query_climate_series: {
    mode: "asynchronous",
    args: { request: { required: true, type: "ClimateDataRequest" } },
    reply: "ClimateSeries[]",
  },
  climate_station_preview: {
    mode: "asynchronous",
    args: { stnId: { required: true, type: "number" }, days: { required: false, type: "number | null" } },
    reply: "ClimateStationPreview",
  },
  export_data: {
    mode: "asynchronous",
    args: { request: { required: true, type: "ExportRequest" } },
    reply: "ExportResult",
  },
  export_climate_data: {
    mode: "asynchronous",
    args: { request: { required: true, type: "ClimateExportRequest" } },
    reply: "ExportResult",
  },
  export_station_metadata: {
    mode: "asynchronous",
    args: { request: { required: true, type: "StationMetadataExportRequest" } },
    reply: "ExportResult",
  },
  export_climate_station_metadata: {
    mode: "asynchronous",
    args: { request: { required: true, type: "ClimateStationMetadataExportRequest" } },
    reply: "ExportResult",
  },
};
