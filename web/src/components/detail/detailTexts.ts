// The texts and outside addresses of the station detail panels.
import type {
  CoverageSpan,
  DateSpan,
  HydrometricVariable,
  PreviewResolution,
  RecordType,
  SwobLink,
  SwobLinkKind,
} from '../../lib/types.ts';
import { VariableCatalog } from '../../lib/variableCatalog.ts';
import { WEB_ONLY_ENDPOINTS } from '../../lib/webOnly/endpoints.ts';

export const DATE_ORDER_MESSAGE = 'Start date must not be after end date.';

export function observedAgo(timestamp: string, now = Date.now()): string {
  const ms = Date.parse(timestamp);
  if (Number.isNaN(ms)) return 'Observed';
  const minutes = Math.max(0, Math.round((now - ms) / 60_000));
  if (minutes < 1) return 'Observed just now';
  if (minutes < 60) return `Observed ${minutes} min ago`;
  const hours = Math.round(minutes / 60);
  if (hours < 48) return `Observed ${hours} h ago`;
  return `Observed ${Math.round(hours / 24)} d ago`;
}

export function dateOrderMessage(startDate: string, endDate: string): string | null {
  return startDate > endDate ? DATE_ORDER_MESSAGE : null;
}

export function recentEmptyMessage(resolution: PreviewResolution, loading: boolean): string {
  if (resolution === 'daily') {
    return loading ? 'Loading recent daily means…' : 'No daily means in the last 14 days for this station.';
  }
  return loading
    ? 'Loading recent hourly observations…'
    : 'No real-time observations in the last 48 hours for this station.';
}

export interface HistoricalQueryState {
  fetching: boolean;
  answered: boolean;
  error: string | null;
}

export function historicalEmptyMessage(
  variable: HydrometricVariable,
  start: string,
  end: string,
  source: string | null,
  year: number | null,
  recordType: RecordType,
): string {
  if (recordType === 'unitValues') {
    return `No ${variable} unit values were found from Water Office for ${start} through ${end}. That service keeps about 18 months at the station's reporting interval.`;
  }
  if (recordType === 'dailyMeans' && year !== null && start.slice(0, 4) > String(year)) {
    return `No ${variable} daily means were found for ${start} through ${end}. HYDAT is published through ${year}. Later years use Water Office provisional daily means (about 60 months) when Auto or GeoMet is selected. This station may not publish that product.`;
  }
  const kind = VariableCatalog.recordTypeLabel(recordType).toLowerCase();
  return `No historical ${variable} ${kind} were found from ${source || 'the selected source'} for ${start} through ${end}.`;
}

export function hydroHistoricalEmpty(query: HistoricalQueryState, answer: () => string): string {
  if (query.fetching || (!query.answered && query.error === null)) return 'Loading historical series…';
  if (query.error !== null) return `Could not load historical series: ${query.error}`;
  return answer();
}

export function climateHistoricalEmpty(
  query: { fetching: boolean; answered: boolean },
  label: string,
  source: string | null,
  start: string,
  end: string,
): string {
  if (query.fetching) return 'Loading historical climate series…';
  if (query.answered) {
    return `No ${label.toLowerCase()} records were found from ${source || 'ECCC GeoMet'} for ${start} through ${end}.`;
  }
  return 'Choose a date range to load historical data.';
}

export function climateRecentEmpty(loading: boolean, warning: string | null): string {
  if (loading) return 'Loading recent SWOB observations…';
  return (
    warning ||
    'No recent SWOB observations are available. SWOB covers a subset of climate stations for about the last 30 days.'
  );
}

export function coverageSpanText(span: CoverageSpan | null, loading: boolean, failed: boolean): string {
  if (loading) return '…';
  if (span !== null) return `${span.yearFrom}–${span.yearTo} · ${span.recordLength} yr`;
  return failed ? 'Unavailable' : 'None';
}

export function dateSpanText(span: DateSpan | null, loading: boolean, failed: boolean): string {
  if (loading) return '…';
  if (failed) return 'Unavailable';
  if (span === null) return 'None';
  return `${span.firstDate.slice(0, 10)} – ${span.lastDate.slice(0, 10)}`;
}

export function arbitraryDatum(datum: string | null): boolean {
  const text = datum?.toLowerCase() ?? '';
  return ['arbitraire', 'arbitrary', 'assumed'].some((word) => text.includes(word));
}

export function waterOfficeRecordUrl(stationNumber: string): string {
  const url = new URL('/report/historical_e.html', WEB_ONLY_ENDPOINTS.waterOfficeCsv);
  url.searchParams.set('stn', stationNumber);
  return url.toString();
}

const SWOB_KEYS: Record<SwobLinkKind, string> = {
  climate: 'clim_id-value',
  wmo: 'wmo_synop_id-value',
  tc: 'tc_id-value',
};

export function swobObservationsUrl(link: SwobLink): string {
  const url = new URL(`${WEB_ONLY_ENDPOINTS.geometCollections}/swob-realtime/items`);
  url.search = new URLSearchParams({ f: 'html', limit: '100', [SWOB_KEYS[link.kind]]: link.value }).toString();
  return url.toString();
}

export function coordinate(value: number | null): string {
  return value === null ? '—' : value.toFixed(4);
}
