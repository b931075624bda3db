// The page's one road to the back end: a wrapper per native command, the job-progress
// subscription, the file dialogs and the opener. Outside the desktop shell every wrapper takes
// its web-only branch instead.
import { pickBoundaryFile } from './boundaryFiles.ts';
import type { CommandArgs, CommandName, CommandReply } from './commands.ts';
import { CommandError, commandErrorText } from './errors.ts';
import { acceptSaveAnswer, placeInFolder, rememberedExportFolder } from './exportFolder.ts';
import type { SentClimateDataRequest } from './pageTypes.ts';
import { desktopShell, isDesktop, type DialogFilter } from './shell.ts';
import type {
  ClimateDataRequest,
  ClimateExportRequest,
  ClimateStationMetadataExportRequest,
  ClimateStationQuery,
  DataRequest,
  ExportRequest,
  JobProgress,
  PreviewResolution,
  StationMetadataExportRequest,
  StationQuery,
} from './types.ts';
import { webOnly, webOnlyData } from './webOnly.ts';

type Args = Record<string, unknown>;

export type DragDropEvent =
  | { type: 'enter'; paths: string[] }
  | { type: 'over' }
  | { type: 'drop'; paths: string[] }
  | { type: 'leave' };

async function call<T>(command: string, args: Args, webBranch: () => Promise<T>): Promise<T> {
  const shell = desktopShell();
  if (shell === null) return webBranch();
  try {
    return (await shell.invoke(command, args)) as T;
  } catch (failure) {
    throw new CommandError(commandErrorText(failure) ?? `${command} failed`, failure);
  }
}

// A back-end command, with the arguments and the reply its description gives.
function invoke<C extends CommandName>(
  command: C,
  args: CommandArgs<C>,
  webBranch: () => Promise<CommandReply<C>>,
): Promise<CommandReply<C>> {
  return call(command, args, webBranch);
}

// The request with its `source` key (SentClimateDataRequest).
function withClimateSource(request: ClimateDataRequest): SentClimateDataRequest {
  return {
    ...request,
    source: request.resolution === 'hourly' ? 'climateHourly' : 'climateDaily',
  };
}

export const HYDAT_ARCHIVE_FILTERS: DialogFilter[] = [
  { name: 'HYDAT database or archive', extensions: ['sqlite3', 'sqlite', 'db', 'zip'] },
];

export const BOUNDARY_FILE_FILTERS: DialogFilter[] = [
  { name: 'Watershed boundary', extensions: ['geojson', 'json', 'zip', 'gpkg', 'shp'] },
  { name: 'GeoJSON', extensions: ['geojson', 'json'] },
  { name: 'Shapefile', extensions: ['shp'] },
  { name: 'Shapefile zip', extensions: ['zip'] },
  { name: 'GeoPackage', extensions: ['gpkg'] },
];

export const CSV_FILTERS: DialogFilter[] = [
  { name: 'Comma-separated values', extensions: ['csv'] },
];

// A list of chosen boundary files is reduced to its best one.
export const bestBoundaryPath = (paths: string[]) => pickBoundaryFile(paths, { dialog: true });

function dialogPaths(answer: unknown): string[] {
  if (typeof answer === 'string') return answer === '' ? [] : [answer];
  if (Array.isArray(answer)) return answer.filter((path): path is string => typeof path === 'string');
  return [];
}

function subscribe<T>(event: string, listener: (payload: T) => void): Promise<() => void> {
  const shell = desktopShell();
  if (shell === null) return Promise.resolve(() => {});
  return shell.listen(event, (payload) => listener(payload as T));
}

// Window calls change nothing on the page when they fail.
function windowCall(command: string): Promise<unknown> {
  const shell = desktopShell();
  if (shell === null) return Promise.resolve(null);
  return shell.invoke(command, {}).catch(() => null);
}

export const commandClient = {
  isDesktop,

  catalogStatus: () => invoke('catalog_status', {}, webOnlyData.catalogStatus),
  refreshStationCatalog: () =>
    invoke('refresh_station_catalog', {}, webOnlyData.refreshStationCatalog),
  listStations: (query: StationQuery) =>
    invoke('list_stations', { query }, () => webOnlyData.listStations(query)),

  climateCatalogStatus: () =>
    invoke('climate_catalog_status', {}, webOnlyData.climateCatalogStatus),
  refreshClimateCatalog: () =>
    invoke('refresh_climate_catalog', {}, webOnlyData.refreshClimateCatalog),
  listClimateStations: (query: ClimateStationQuery) =>
    invoke('list_climate_stations', { query }, () =>
      webOnlyData.listClimateStations(query),
    ),
  climateStationPreview: (stnId: number, days = 2) =>
    invoke('climate_station_preview', { stnId, days }, () =>
      webOnlyData.climateStationPreview(stnId, days),
    ),
  climateStationCoverage: (stnId: number) =>
    invoke('climate_station_coverage', { stnId }, () =>
      webOnlyData.climateStationCoverage(stnId),
    ),
  queryClimateSeries: (request: ClimateDataRequest) =>
    invoke(
      'query_climate_series',
      { request: withClimateSource(request) },
      () => webOnlyData.queryClimateSeries(request),
    ),

  stationPreview: (stationNumber: string, resolution: PreviewResolution = 'hourly', days?: number) => {
    const span = days ?? (resolution === 'daily' ? 14 : 2);
    return invoke(
      'station_preview',
      { stationNumber, days: span, resolution },
      () => webOnlyData.stationPreview(stationNumber, span, resolution),
    );
  },
  querySeries: (request: DataRequest) =>
    invoke('query_series', { request }, () => webOnlyData.querySeries(request)),

  hydatStatus: () => invoke('hydat_status', {}, webOnly.hydatStatus),
  stationCoverage: (stationNumber: string) =>
    invoke('station_coverage', { stationNumber }, () =>
      webOnly.stationCoverage(stationNumber),
    ),
  installLatestHydat: (jobId: string) =>
    invoke('install_latest_hydat', { jobId }, webOnly.installLatestHydat),
  importHydat: (path: string, jobId: string) =>
    invoke('import_hydat', { path, jobId }, webOnly.importHydat),

  loadWatershedBoundary: (path: string) =>
    invoke('load_watershed_boundary', { path }, webOnly.loadWatershedBoundary),

  exportData: (request: ExportRequest) =>
    invoke('export_data', { request }, () =>
      webOnlyData.exportData(request.path, request.data),
    ),
  exportClimateData: (request: ClimateExportRequest) =>
    invoke(
      'export_climate_data',
      { request: { ...request, data: withClimateSource(request.data) } },
      webOnly.fileExport,
    ),
  exportStationMetadata: (request: StationMetadataExportRequest) =>
    invoke('export_station_metadata', { request }, webOnly.fileExport),
  exportClimateStationMetadata: (request: ClimateStationMetadataExportRequest) =>
    invoke('export_climate_station_metadata', { request }, webOnly.fileExport),

  // Outside the shell there is no job to cancel.
  cancelJob: (jobId: string) =>
    invoke('cancel_job', { jobId }, () => Promise.resolve(null)),

  newJobId: (): string => crypto.randomUUID(),

  // Every "job-progress" payload, of any job, unfiltered; yields the stop function.
  subscribeJobProgress: (listener: (progress: JobProgress) => void) =>
    subscribe<JobProgress>('job-progress', listener),

  // Files dragged over the window, inside the shell.
  subscribeDragDrop: (listener: (event: DragDropEvent) => void) =>
    subscribe<DragDropEvent>('shell:drag-drop', listener),

  async pickHydatArchive(): Promise<string | null> {
    if (!isDesktop()) return null;
    const answer = await call<unknown>(
      'shell:dialog.open',
      { multiple: false, directory: false, filters: HYDAT_ARCHIVE_FILTERS },
      () => Promise.resolve(null),
    );
    return dialogPaths(answer)[0] ?? null;
  },

  async pickBoundaryFile(): Promise<string | null> {
    if (!isDesktop()) return null;
    const answer = await call<unknown>(
      'shell:dialog.open',
      { multiple: true, directory: false, filters: BOUNDARY_FILE_FILTERS },
      () => Promise.resolve(null),
    );
    return bestBoundaryPath(dialogPaths(answer));
  },

  // The save dialog, proposing the name in the remembered export folder.
  async saveDialog(suggestedName: string, filters: DialogFilter[] = CSV_FILTERS) {
    if (!isDesktop()) return suggestedName;
    const folder = rememberedExportFolder();
    const answer = await call<unknown>(
      'shell:dialog.save',
      { defaultPath: placeInFolder(folder, suggestedName), filters },
      () => Promise.resolve(null),
    );
    return acceptSaveAnswer(answer, folder);
  },

  // Outside the shell an address opens in a new window without a referrer. A link's opening is
  // not awaited; a file's rejects when the system opened nothing, so the view can say so.
  openUrl(url: string): void {
    const shell = desktopShell();
    if (shell === null) window.open(url, '_blank', 'noopener,noreferrer');
    else shell.invoke('shell:opener.open_url', { url }).catch(() => {});
  },
  async openPath(path: string): Promise<void> {
    await desktopShell()?.invoke('shell:opener.open_path', { path });
  },
  async showInFolder(paths: string | string[]): Promise<void> {
    const list = typeof paths === 'string' ? [paths] : paths;
    await desktopShell()?.invoke('shell:opener.show_in_folder', { paths: list });
  },

  window: {
    isMaximized: async () => (await windowCall('shell:window.is_maximized')) === true,
    minimize: () => windowCall('shell:window.minimize'),
    toggleMaximize: () => windowCall('shell:window.toggle_maximize'),
    close: () => windowCall('shell:window.close'),
    onResized: (listener: () => void) =>
      subscribe<unknown>('shell:window.resized', () => listener()).catch(() => () => {}),
  },
};

export type CommandClient = typeof commandClient;
