import { afterEach, describe, expect, it, vi } from 'vitest';
import { installFakeShell, type FakeShell } from '../testing/fakeShell.ts';
import { bestBoundaryPath, commandClient as client } from './commandClient.ts';
import type { ClimateDataRequest, DataRequest } from './types.ts';

const data: DataRequest = {
  stationNumbers: ['05BB001'],
  startDate: '2024-01-01',
  endDate: '2024-12-31',
  variables: ['discharge'],
  source: 'auto',
  recordType: 'dailyMeans',
};
const climate: ClimateDataRequest = {
  stnIds: [51442],
  startDate: '2024-01-01',
  endDate: '2024-01-31',
  resolution: 'hourly',
  variables: ['temp'],
};

let shell: FakeShell | null = null;
afterEach(() => shell?.uninstall());

function echoShell() {
  return new Proxy({}, { get: () => () => null });
}

describe('the wrappers send their exact argument objects', () => {
  const cases: [string, () => Promise<unknown>, string, Record<string, unknown>][] = [
    ['catalog_status', () => client.catalogStatus(), 'catalog_status', {}],
    ['refresh_station_catalog', () => client.refreshStationCatalog(), 'refresh_station_catalog', {}],
    [
      'list_stations',
      () => client.listStations({ provinces: ['AB'], activeOnly: true, realTimeOnly: false, limit: 10000 }),
      'list_stations',
      { query: { provinces: ['AB'], activeOnly: true, realTimeOnly: false, limit: 10000 } },
    ],
    ['climate_catalog_status', () => client.climateCatalogStatus(), 'climate_catalog_status', {}],
    ['refresh_climate_catalog', () => client.refreshClimateCatalog(), 'refresh_climate_catalog', {}],
    [
      'list_climate_stations',
      () => client.listClimateStations({ provinces: [], hasDailyData: true, recentOnly: true, limit: 10000 }),
      'list_climate_stations',
      { query: { provinces: [], hasDailyData: true, recentOnly: true, limit: 10000 } },
    ],
    ['climate_station_preview, days 2 by default', () => client.climateStationPreview(51442), 'climate_station_preview', { stnId: 51442, days: 2 }],
    ['climate_station_preview, 7 days', () => client.climateStationPreview(51442, 7), 'climate_station_preview', { stnId: 51442, days: 7 }],
    ['climate_station_coverage', () => client.climateStationCoverage(51442), 'climate_station_coverage', { stnId: 51442 }],
    [
      'query_climate_series adds the source',
      () => client.queryClimateSeries(climate),
      'query_climate_series',
      { request: { ...climate, source: 'climateHourly' } },
    ],
    ['station_preview, hourly by default', () => client.stationPreview('05BB001'), 'station_preview', { stationNumber: '05BB001', days: 2, resolution: 'hourly' }],
    ['station_preview, daily', () => client.stationPreview('05BB001', 'daily'), 'station_preview', { stationNumber: '05BB001', days: 14, resolution: 'daily' }],
    ['station_preview, given days', () => client.stationPreview('05BB001', 'daily', 30), 'station_preview', { stationNumber: '05BB001', days: 30, resolution: 'daily' }],
    ['query_series', () => client.querySeries(data), 'query_series', { request: data }],
    ['hydat_status', () => client.hydatStatus(), 'hydat_status', {}],
    ['station_coverage', () => client.stationCoverage('05BB001'), 'station_coverage', { stationNumber: '05BB001' }],
    ['install_latest_hydat', () => client.installLatestHydat('j1'), 'install_latest_hydat', { jobId: 'j1' }],
    ['import_hydat', () => client.importHydat('/tmp/Hydat.zip', 'j2'), 'import_hydat', { path: '/tmp/Hydat.zip', jobId: 'j2' }],
    ['load_watershed_boundary', () => client.loadWatershedBoundary('/tmp/bow.geojson'), 'load_watershed_boundary', { path: '/tmp/bow.geojson' }],
    [
      'export_data',
      () => client.exportData({ jobId: 'j3', path: '/tmp/a.csv', data }),
      'export_data',
      { request: { jobId: 'j3', path: '/tmp/a.csv', data } },
    ],
    [
      'export_climate_data adds the source',
      () => client.exportClimateData({ jobId: 'j4', path: '/tmp/c.csv', data: { ...climate, resolution: 'daily' } }),
      'export_climate_data',
      { request: { jobId: 'j4', path: '/tmp/c.csv', data: { ...climate, resolution: 'daily', source: 'climateDaily' } } },
    ],
    [
      'export_station_metadata',
      () => client.exportStationMetadata({ jobId: 'j5', path: '/tmp/m.zip', stationNumbers: ['05BB001'], format: 'shapefile' }),
      'export_station_metadata',
      { request: { jobId: 'j5', path: '/tmp/m.zip', stationNumbers: ['05BB001'], format: 'shapefile' } },
    ],
    [
      'export_climate_station_metadata',
      () => client.exportClimateStationMetadata({ jobId: 'j6', path: '/tmp/m.csv', stnIds: [51442], format: 'csv' }),
      'export_climate_station_metadata',
      { request: { jobId: 'j6', path: '/tmp/m.csv', stnIds: [51442], format: 'csv' } },
    ],
    ['cancel_job', () => client.cancelJob('j7'), 'cancel_job', { jobId: 'j7' }],
  ];
  it.each(cases)('%s', async (_name, call, command, args) => {
    shell = installFakeShell(echoShell() as Record<string, () => null>);
    await call();
    expect(shell.calls).toEqual([{ command, args }]);
  });

  it('never offers ensure_latest_hydat', () => {
    expect(Object.keys(client).some((name) => /ensure/i.test(name))).toBe(false);
  });
});

describe('failures', () => {
  it('reach the caller with the back end text as the message', async () => {
    shell = installFakeShell({
      hydat_status: () => {
        throw 'HYDAT is not installed';
      },
      catalog_status: () => {
        throw { error: 'from the error member' };
      },
    });
    await expect(client.hydatStatus()).rejects.toMatchObject({ message: 'HYDAT is not installed' });
    await expect(client.catalogStatus()).rejects.toMatchObject({ message: 'from the error member' });
  });
});

describe('outside the shell', () => {
  it('cancel_job does nothing and the subscription never delivers', async () => {
    await expect(client.cancelJob('j')).resolves.toBeNull();
    const stop = await client.subscribeJobProgress(() => {
      throw new Error('no event may arrive');
    });
    expect(() => stop()).not.toThrow();
  });

  it('the fixed web-only answers', async () => {
    await expect(client.hydatStatus()).resolves.toEqual({
      installed: false,
      databasePath: null,
      releaseDate: null,
      sha256: null,
      sizeBytes: null,
    });
    await expect(client.stationCoverage('05BB001')).resolves.toEqual({
      stationNumber: '05BB001',
      discharge: null,
      level: null,
    });
  });

  const refusals: [string, () => Promise<unknown>, string][] = [
    ['install_latest_hydat', () => client.installLatestHydat('j'), 'HYDAT installation requires the desktop app'],
    ['import_hydat', () => client.importHydat('/a', 'j'), 'HYDAT import requires the desktop app'],
    [
      'load_watershed_boundary',
      () => client.loadWatershedBoundary('/a'),
      'Watershed boundary upload requires the Veltrane desktop app',
    ],
    [
      'export_data from Local HYDAT',
      () => client.exportData({ jobId: 'j', path: 'a.csv', data: { ...data, source: 'hydat' } }),
      'Local HYDAT export requires the Veltrane desktop app.',
    ],
    [
      'export_climate_data',
      () => client.exportClimateData({ jobId: 'j', path: 'a.csv', data: climate }),
      'File export requires the Veltrane desktop app',
    ],
    [
      'export_station_metadata',
      () => client.exportStationMetadata({ jobId: 'j', path: 'a', stationNumbers: [], format: 'csv' }),
      'File export requires the Veltrane desktop app',
    ],
    [
      'export_climate_station_metadata',
      () => client.exportClimateStationMetadata({ jobId: 'j', path: 'a', stnIds: [51442], format: 'shapefile' }),
      'File export requires the Veltrane desktop app',
    ],
  ];
  it.each(refusals)('%s refuses with its own text and fetches nothing', async (_command, call, text) => {
    const fetch = vi.fn();
    vi.stubGlobal('fetch', fetch);
    try {
      await expect(call()).rejects.toThrow(new Error(text));
      expect(fetch).not.toHaveBeenCalled();
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it('the catalog status answers from memory and fetches nothing', async () => {
    const fetch = vi.fn();
    vi.stubGlobal('fetch', fetch);
    try {
      await expect(client.catalogStatus()).resolves.toEqual({
        stationCount: 0,
        lastUpdated: null,
        source: 'ECCC GeoMet',
        stale: true,
        notice: null,
      });
      expect(fetch).not.toHaveBeenCalled();
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it('the pickers give nothing', async () => {
    await expect(client.pickHydatArchive()).resolves.toBeNull();
    await expect(client.pickBoundaryFile()).resolves.toBeNull();
  });
});

describe('the pickers and the opener', () => {
  it('the HYDAT picker asks for one file with its filter', async () => {
    shell = installFakeShell({ 'shell:dialog.open': () => '/data/Hydat.zip' });
    await expect(client.pickHydatArchive()).resolves.toBe('/data/Hydat.zip');
    expect(shell.callsOf('shell:dialog.open')).toEqual([
      {
        multiple: false,
        directory: false,
        filters: [{ name: 'HYDAT database or archive', extensions: ['sqlite3', 'sqlite', 'db', 'zip'] }],
      },
    ]);
  });

  it('the boundary picker asks for several files with its five filters', async () => {
    shell = installFakeShell({ 'shell:dialog.open': () => ['/b/a.zip', '/b/b.geojson'] });
    await expect(client.pickBoundaryFile()).resolves.toBe('/b/b.geojson');
    const [args] = shell.callsOf('shell:dialog.open');
    expect(args).toMatchObject({ multiple: true, directory: false });
    expect((args?.filters as { name: string }[]).map((filter) => filter.name)).toEqual([
      'Watershed boundary',
      'GeoJSON',
      'Shapefile',
      'Shapefile zip',
      'GeoPackage',
    ]);
  });

  it.each<[unknown, string | null]>([
    [null, null],
    [[], null],
    ['/one/path.txt', '/one/path.txt'],
  ])('the boundary picker turns %j into %j', async (answer, expected) => {
    shell = installFakeShell({ 'shell:dialog.open': () => answer });
    await expect(client.pickBoundaryFile()).resolves.toBe(expected);
  });

  it('the best boundary file keeps the dialog order among equals', () => {
    expect(bestBoundaryPath(['/a.shx', '/a.dbf', '/a.shp'])).toBe('/a.shp');
    expect(bestBoundaryPath(['/one.shp', '/two.shp'])).toBe('/one.shp');
    expect(bestBoundaryPath(['/a.prj', '/a.dbf'])).toBe('/a.dbf');
    expect(bestBoundaryPath(['/A.GPKG', '/b.zip'])).toBe('/A.GPKG');
    expect(bestBoundaryPath([])).toBeNull();
  });

  it('the opener calls send their paths, and a file the system cannot open rejects', async () => {
    shell = installFakeShell({
      'shell:opener.open_path': () => {
        throw 'no application can open this file';
      },
      'shell:opener.show_in_folder': () => null,
    });
    await expect(client.openPath('/tmp/a.csv')).rejects.toBeTruthy();
    await client.showInFolder('/tmp/a.csv');
    await client.showInFolder(['/tmp/a.csv', '/tmp/metadata.json']);
    expect(shell.calls).toEqual([
      { command: 'shell:opener.open_path', args: { path: '/tmp/a.csv' } },
      { command: 'shell:opener.show_in_folder', args: { paths: ['/tmp/a.csv'] } },
      { command: 'shell:opener.show_in_folder', args: { paths: ['/tmp/a.csv', '/tmp/metadata.json'] } },
    ]);
  });

  it('hands every job-progress payload to the listener unchanged', async () => {
    shell = installFakeShell();
    const seen: unknown[] = [];
    const stop = await client.subscribeJobProgress((progress) => seen.push(progress));
    const payload = { jobId: 'other', phase: 'download', completed: 1, total: null, message: 'm' };
    shell.emit('job-progress', payload);
    stop();
    shell.emit('job-progress', payload);
    expect(seen).toEqual([payload]);
  });

  it('makes a new version-4 job id each time', () => {
    const [a, b] = [client.newJobId(), client.newJobId()];
    expect(a).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(a).not.toBe(b);
  });
});
