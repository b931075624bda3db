// The web-only branches of the command client, for the page in an ordinary browser: the page's
// own GeoMet data source, and the refusals of what needs local files.
import type { HydatStatus, StationCoverage } from './types.ts';
import { createWebOnlyDataSource } from './webOnly/dataSource.ts';
import { WEB_ONLY_ENDPOINTS } from './webOnly/endpoints.ts';
import {
  BOUNDARY_UPLOAD_REFUSAL,
  FILE_EXPORT_REFUSAL,
  HYDAT_IMPORT_REFUSAL,
  HYDAT_INSTALL_REFUSAL,
} from './webOnly/refusals.ts';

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

  installLatestHydat: () => refuse(HYDAT_INSTALL_REFUSAL),
  importHydat: () => refuse(HYDAT_IMPORT_REFUSAL),
  loadWatershedBoundary: () => refuse(BOUNDARY_UPLOAD_REFUSAL),
  fileExport: () => refuse(FILE_EXPORT_REFUSAL),
};
