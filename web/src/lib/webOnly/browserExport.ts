// The hydrometric series CSV export in the browser: the CSV, its sidecar with the CSV's SHA-256,
// and the two downloads.
import { PRODUCT_VERSION } from '../product.ts';
import type { DataRequest, ExportResult, HydrometricVariable, StationSeries } from '../types.ts';
import type { WebOnlyEndpoints } from './endpoints.ts';

const HEADER =
  'station_number,timestamp_utc,variable,value,unit,quality_symbol,provisional,source,retrieved_at_utc';
const UNITS: Record<HydrometricVariable, string> = { discharge: 'm3/s', level: 'm' };
const SIDECAR_DELAY_MS = 400;
const REVOKE_DELAY_MS = 1500;

// The last path component, after the last "/" or "\".
const lastComponent = (path: string) => path.slice(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1);

export function exportFileNames(path: string): { csv: string; sidecar: string } {
  let csv = path;
  if (!/\.csv$/i.test(path)) {
    const name = lastComponent(path);
    const dot = name.lastIndexOf('.');
    csv = dot > 0 ? `${path.slice(0, path.length - name.length + dot)}.csv` : `${path}.csv`;
  }
  return { csv, sidecar: `${csv.slice(0, -4)}.metadata.json` };
}

export function csvField(text: string): string {
  return /[",\r\n]/.test(text) ? `"${text.replaceAll('"', '""')}"` : text;
}

export async function sha256Hex(text: string): Promise<string> {
  const digest = await crypto.subtle.digest('SHA-256', new TextEncoder().encode(text));
  return [...new Uint8Array(digest)].map((byte) => byte.toString(16).padStart(2, '0')).join('');
}

function sourceDescriptor(endpoints: WebOnlyEndpoints, request: DataRequest, name: string) {
  if (request.recordType === 'unitValues') {
    return { name, kind: 'wateroffice', parameters: ['46', '47'], url: endpoints.waterOfficeCsv, retention: 'about 18 months' };
  }
  const collection = request.recordType === 'monthlyMeans' ? 'hydrometric-monthly-mean' : 'hydrometric-daily-mean';
  return { name, kind: 'geomet', collection, url: `${endpoints.geometCollections}/${collection}` };
}

export interface BrowserExport {
  csvName: string;
  sidecarName: string;
  csv: string;
  sidecar: string;
  result: ExportResult;
}

export async function buildBrowserExport(
  endpoints: WebOnlyEndpoints,
  path: string,
  request: DataRequest,
  series: StationSeries[],
  now: Date,
): Promise<BrowserExport> {
  const names = exportFileNames(path);
  const generatedAt = now.toISOString();
  const lines = [HEADER];
  const outcomes: { stationNumber: string; rowCount: number; source: string | null }[] = [];
  for (const stationNumber of request.stationNumbers) {
    const one = series.find((s) => s.stationNumber === stationNumber);
    let rowCount = 0;
    for (const point of one?.points ?? []) {
      for (const variable of request.variables) {
        const value = point[variable];
        if (value === null || value === undefined) continue;
        const symbol = (variable === 'discharge' ? point.dischargeSymbol : point.levelSymbol) ?? '';
        const fields = [stationNumber, point.timestamp, variable, String(value), UNITS[variable], symbol, String(point.provisional), point.source, generatedAt];
        lines.push(fields.map(csvField).join(','));
        rowCount += 1;
      }
    }
    outcomes.push({ stationNumber, rowCount, source: one?.source ?? null });
  }
  const csv = `${lines.join('\n')}\n`;
  const exported = outcomes.filter((o) => o.rowCount > 0).map((o) => o.stationNumber);
  const omitted = outcomes.filter((o) => o.rowCount === 0).map((o) => o.stationNumber);
  const warnings =
    omitted.length === 0
      ? []
      : [`${omitted.length} station(s) returned no rows for the selected variables and date range: ${omitted.join(', ')}`];
  const sourceName =
    series.find((s) => exported.includes(s.stationNumber))?.source ?? series[0]?.source ?? 'unknown';
  const rowCount = lines.length - 1;
  const csvSha256 = await sha256Hex(csv);
  const sidecarObject = {
    formatVersion: 1,
    generatedAtUtc: generatedAt,
    application: 'Veltrane',
    applicationVersion: PRODUCT_VERSION,
    stations: exported,
    requestedStations: request.stationNumbers,
    omittedStations: omitted,
    stationOutcomes: outcomes,
    dateRange: { start: request.startDate, end: request.endDate },
    variables: request.variables,
    recordType: request.recordType,
    sourcePreference: request.source,
    source: sourceDescriptor(endpoints, request, sourceName),
    rowCount,
    csvSha256,
    units: { discharge: 'm3/s', level: 'm' },
    attribution: 'Data Source: Environment and Climate Change Canada',
    licenceNotice:
      'Contains information licensed under the Open Government Licence – Canada. GeoMet services are also subject to the ECCC Data Servers End-use Licence 2.1.',
    provisionalWarning: 'Records marked provisional may be revised by Water Survey of Canada.',
  };
  const csvName = lastComponent(names.csv);
  const sidecarName = lastComponent(names.sidecar);
  return {
    csvName,
    sidecarName,
    csv,
    sidecar: `${JSON.stringify(sidecarObject, null, 2)}\n`,
    result: {
      path: csvName,
      metadataPath: sidecarName,
      rowCount,
      sha256: csvSha256,
      exportedStations: exported,
      omittedStations: omitted,
      warnings,
    },
  };
}

// One text handed to the browser as a download; its object URL is released once the browser
// has taken it.
export function downloadTextFile(fileName: string, text: string, mediaType: string): void {
  const url = URL.createObjectURL(new Blob([text], { type: mediaType }));
  const link = document.createElement('a');
  link.href = url;
  link.download = fileName;
  link.style.display = 'none';
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), REVOKE_DELAY_MS);
}

export function downloadExport(built: BrowserExport): void {
  downloadTextFile(built.csvName, built.csv, 'text/csv;charset=utf-8');
  setTimeout(() => downloadTextFile(built.sidecarName, built.sidecar, 'application/json'), SIDECAR_DELAY_MS);
}
