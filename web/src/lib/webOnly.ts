// The web-only branches of the command client, for the page in an ordinary browser: the page's
// own GeoMet data source, and the refusals of what needs local files.
import type { HydatStatus, StationCoverage } from './types.ts';
import { createWebOnlyDataSource } from './webOnly/dataSource.ts';
import { WEB_ONLY_ENDPOINTS } from './webOnly/endpoints.ts';

function refuse(text: string): Promise<never> {
  return Promise.reject(new Error(text));
}

// One data source for the page's life; a reload empties it.
export const webOnlyData = createWebOnlyDataSource({
  endpoints: WEB_ONLY_ENDPOINTS,
  fetch: (url) => fetch(url),
  now: () => new Date(),
});

export const webOnly = {
  hydatStatus: (): Promise<HydatStatus> =>
    Promise.resolve({
      installed: false,
      databasePath: null,
      releaseDate: null,
      sha256: null,
      sizeBytes: null,
    }),

  stationCoverage: (stationNumber: string): Promise<StationCoverage> =>
    Promise.resolve({ stationNumber, discharge: null, level: null }),

  installLatestHydat: () => refuse('HYDAT installation requires the desktop app'),
  importHydat: () => refuse('HYDAT import requires the desktop app'),
  loadWatershedBoundary: () =>
    refuse('Watershed boundary upload requires the Veltrane desktop app'),
  fileExport: () => refuse('File export requires the Veltrane desktop app'),
};
