import { afterEach, describe, expect, it, vi } from 'vitest';
import type { DataRequest, HydroPoint, StationSeries } from '../types.ts';
import { buildBrowserExport, csvField, downloadExport, exportFileNames, sha256Hex } from './browserExport.ts';

const endpoints = { geometCollections: 'https://geo.test/collections', waterOfficeCsv: 'https://wo.test/csv' };
const NOW = new Date('2026-12-16T15:00:00.000Z');

describe('export file names', () => {
  const cases: [string, string, string][] = [
    ['out.csv', 'out.csv', 'out.metadata.json'],
    ['/data/Out.CSV', '/data/Out.CSV', '/data/Out.metadata.json'],
    ['/data/out.txt', '/data/out.csv', '/data/out.metadata.json'],
    ['C:\\x.y\\series', 'C:\\x.y\\series.csv', 'C:\\x.y\\series.metadata.json'],
    ['/data/.hidden', '/data/.hidden.csv', '/data/.hidden.metadata.json'],
    ['a.b.tar', 'a.b.csv', 'a.b.metadata.json'],
  ];
  it.each(cases)('%s gives %s and %s', (path, csv, sidecar) => {
    expect(exportFileNames(path)).toEqual({ csv, sidecar });
  });

  const fields: [string, string][] = [['plain', 'plain'], ['a,b', '"a,b"'], ['say "hi"', '"say ""hi"""'], ['two\nlines', '"two\nlines"'], ['cr\r', '"cr\r"']];
  it.each(fields)('the field %j is written %j', (text, expected) => {
    expect(csvField(text)).toBe(expected);
  });
});

const point = (timestamp: string, discharge: number | null, level: number | null, source = 'ECCC GeoMet HYDAT daily mean'): HydroPoint => ({
  timestamp, localTimestamp: null, discharge, level, dischargeSymbol: 'B', levelSymbol: null, provisional: false, source,
});
const request: DataRequest = {
  stationNumbers: ['05BB001', '08MF005', '01AA001'],
  startDate: '2024-01-01',
  endDate: '2024-01-31',
  variables: ['discharge', 'level'],
  source: 'auto',
  recordType: 'dailyMeans',
};
const series: StationSeries[] = [
  { stationNumber: '05BB001', source: 'ECCC GeoMet', points: [point('2024-01-01T00:00:00Z', 12.5, 1e-7), point('2024-01-02T00:00:00Z', null, null, 'a "quoted", source')] },
  { stationNumber: '08MF005', source: 'ECCC Water Office provisional daily mean', points: [point('2024-01-01T00:00:00Z', null, null)] },
];

describe('the browser export', () => {
  it('hashes the UTF-8 bytes of a text', async () => {
    expect(await sha256Hex('abc')).toBe('ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad');
    expect(await sha256Hex('Licence – Canada')).toBe('4016444790b47cd132bc5360b43443d2853007808075ffac90246a0d16e220c7');
  });

  it('writes the CSV, its outcomes and a sidecar whose SHA-256 matches', async () => {
    const built = await buildBrowserExport(endpoints, '/home/me/out.txt', request, series, NOW);
    expect(built.csv).toBe(
      'station_number,timestamp_utc,variable,value,unit,quality_symbol,provisional,source,retrieved_at_utc\n' +
        '05BB001,2024-01-01T00:00:00Z,discharge,12.5,m3/s,B,false,ECCC GeoMet HYDAT daily mean,2026-12-16T15:00:00.000Z\n' +
        '05BB001,2024-01-01T00:00:00Z,level,1e-7,m,,false,ECCC GeoMet HYDAT daily mean,2026-12-16T15:00:00.000Z\n',
    );
    const sha = '2909fa4d293af96c9d607bbd7413b30962e6e2e885ef4f105016e0de732fa04f';
    expect(built.result).toEqual({
      path: 'out.csv',
      metadataPath: 'out.metadata.json',
      rowCount: 2,
      sha256: sha,
      exportedStations: ['05BB001'],
      omittedStations: ['08MF005', '01AA001'],
      warnings: ['2 station(s) returned no rows for the selected variables and date range: 08MF005, 01AA001'],
    });
    const sidecar = JSON.parse(built.sidecar);
    expect(Object.keys(sidecar)).toEqual([
      'formatVersion', 'generatedAtUtc', 'application', 'applicationVersion', 'stations', 'requestedStations', 'omittedStations',
      'stationOutcomes', 'dateRange', 'variables', 'recordType', 'sourcePreference', 'source', 'rowCount', 'csvSha256', 'units',
      'attribution', 'licenceNotice', 'provisionalWarning',
    ]);
    expect(sidecar).toMatchObject({
      formatVersion: 1,
      generatedAtUtc: '2026-12-16T15:00:00.000Z',
      application: 'Veltrane',
      stationOutcomes: [
        { stationNumber: '05BB001', rowCount: 2, source: 'ECCC GeoMet' },
        { stationNumber: '08MF005', rowCount: 0, source: 'ECCC Water Office provisional daily mean' },
        { stationNumber: '01AA001', rowCount: 0, source: null },
      ],
      source: { name: 'ECCC GeoMet', kind: 'geomet', collection: 'hydrometric-daily-mean', url: 'https://geo.test/collections/hydrometric-daily-mean' },
      rowCount: 2,
      csvSha256: sha,
    });
    expect(built.sidecar.endsWith('}\n')).toBe(true);
    expect(built.sidecar).toContain('\n  "formatVersion": 1,\n');
  });

  const descriptors: [Partial<DataRequest>, StationSeries[], object][] = [
    [{ recordType: 'unitValues' }, [], { name: 'unknown', kind: 'wateroffice', parameters: ['46', '47'], url: 'https://wo.test/csv', retention: 'about 18 months' }],
    [{ recordType: 'monthlyMeans' }, series.slice(1), { name: 'ECCC Water Office provisional daily mean', kind: 'geomet', collection: 'hydrometric-monthly-mean' }],
  ];
  it.each(descriptors)('the source descriptor of %j', async (changes, given, expected) => {
    const built = await buildBrowserExport(endpoints, 'x.csv', { ...request, ...changes }, given, NOW);
    expect(JSON.parse(built.sidecar).source).toMatchObject(expected);
  });
});

describe('the two downloads', () => {
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  it('hands the CSV, then the sidecar 400 ms later, and revokes each object URL', async () => {
    vi.useFakeTimers();
    const created: Blob[] = [];
    const revoked: string[] = [];
    URL.createObjectURL = (blob: Blob) => `blob:${created.push(blob)}`;
    URL.revokeObjectURL = (url: string) => void revoked.push(url);
    const clicks: [string, string][] = [];
    vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (this: HTMLAnchorElement) {
      clicks.push([this.download, this.getAttribute('href') ?? '']);
    });
    const built = await buildBrowserExport(endpoints, 'out.csv', request, series, NOW);
    downloadExport(built);
    expect(clicks).toEqual([['out.csv', 'blob:1']]);
    vi.advanceTimersByTime(400);
    expect(clicks).toEqual([['out.csv', 'blob:1'], ['out.metadata.json', 'blob:2']]);
    expect(created.map((blob) => blob.type)).toEqual(['text/csv;charset=utf-8', 'application/json']);
    expect(await created[0]?.text()).toBe(built.csv);
    vi.advanceTimersByTime(1100);
    expect(revoked).toEqual(['blob:1']);
    vi.advanceTimersByTime(400);
    expect(revoked).toEqual(['blob:1', 'blob:2']);
    expect(document.querySelectorAll('a')).toHaveLength(0);
  });
});
