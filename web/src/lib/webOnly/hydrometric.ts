// Hydrometric series and previews from GeoMet, topped up with Water Office values.
import type { DataRequest, HydroPoint, StationPreview, StationSeries } from '../types.ts';
import type { WebOnlyEndpoints } from './endpoints.ts';
import { type Fetcher, type GeometFeature, fetchAllFeatures } from './geometPages.ts';
import { createPointCache } from './pointCache.ts';
import {
  mergeWindows,
  parseWaterOfficeCsv,
  UNIT_VALUE_SOURCE,
  unitValueWindows,
  WATER_OFFICE_DAILY_SOURCE,
  type WaterOfficeForm,
  waterOfficeUrl,
} from './waterOffice.ts';
import { compareText, DAY_MS } from './time.ts';

export const UNIT_VALUES_NOT_IN_HYDAT =
  'Unit values come from Water Office, not the HYDAT archive. Choose Auto or GeoMet.';
export const ANNUAL_RECORDS_ON_DESKTOP = 'Annual peaks and statistics export in the Veltrane desktop app.';
const REALTIME_SOURCE = 'ECCC GeoMet real-time';
const DAILY_SOURCE = 'ECCC GeoMet HYDAT daily mean';
const MONTHLY_SOURCE = 'ECCC GeoMet HYDAT monthly mean';

type Properties = Record<string, unknown>;
type ItemCollection = 'hydrometric-daily-mean' | 'hydrometric-realtime';

const valueOrNull = <T>(value: unknown) => (value ?? null) as T | null;
const byTimestamp = (a: HydroPoint, b: HydroPoint) => compareText(a.timestamp, b.timestamp);

function itemPoint(properties: Properties, collection: ItemCollection): HydroPoint {
  const realtime = collection === 'hydrometric-realtime';
  const dateTime = valueOrNull<string>(properties.DATETIME);
  return {
    timestamp: dateTime ?? `${valueOrNull<string>(properties.DATE) ?? '1970-01-01'}T00:00:00Z`,
    localTimestamp: valueOrNull<string>(properties.DATETIME_LST),
    level: valueOrNull<number>(properties.LEVEL),
    discharge: valueOrNull<number>(properties.DISCHARGE),
    levelSymbol: valueOrNull<string>(properties.LEVEL_SYMBOL_EN),
    dischargeSymbol: valueOrNull<string>(properties.DISCHARGE_SYMBOL_EN),
    provisional: realtime,
    source: realtime ? REALTIME_SOURCE : DAILY_SOURCE,
  };
}

function monthlyPoint(properties: Properties, firstMonth: string, lastMonth: string): HydroPoint | null {
  const date = valueOrNull<string>(properties.DATE);
  if (date === null) return null;
  const month = date.slice(0, 7);
  if (month < firstMonth || month > lastMonth) return null;
  const level = valueOrNull<number>(properties.MONTHLY_MEAN_LEVEL);
  const discharge = valueOrNull<number>(properties.MONTHLY_MEAN_DISCHARGE);
  if (level === null && discharge === null) return null;
  return {
    timestamp: `${month}-01T00:00:00Z`,
    localTimestamp: null,
    level,
    discharge,
    levelSymbol: null,
    dischargeSymbol: null,
    provisional: false,
    source: MONTHLY_SOURCE,
  };
}

function dailySource(geomet: boolean, waterOffice: boolean): string {
  if (geomet && waterOffice) return 'ECCC GeoMet + ECCC Water Office provisional daily mean';
  return waterOffice ? WATER_OFFICE_DAILY_SOURCE : 'ECCC GeoMet';
}

// Real-time values averaged per local day, when a station has no daily means yet.
function dailyFromRealtime(points: HydroPoint[]): HydroPoint[] {
  const days = new Map<string, HydroPoint[]>();
  for (const point of points) {
    const day = (point.localTimestamp ?? point.timestamp).slice(0, 10);
    if (!/^\d{4}-\d{2}-\d{2}$/.test(day)) continue;
    days.set(day, [...(days.get(day) ?? []), point]);
  }
  const mean = (values: (number | null)[]) => {
    const finite = values.filter((value): value is number => value !== null && Number.isFinite(value));
    return finite.length === 0 ? null : finite.reduce((sum, value) => sum + value, 0) / finite.length;
  };
  const daily: HydroPoint[] = [];
  for (const [day, group] of days) {
    const level = mean(group.map((point) => point.level));
    const discharge = mean(group.map((point) => point.discharge));
    if (level === null && discharge === null) continue;
    daily.push({
      timestamp: `${day}T12:00:00Z`,
      localTimestamp: `${day}T12:00:00`,
      level,
      discharge,
      levelSymbol: null,
      dischargeSymbol: null,
      provisional: true,
      source: 'ECCC GeoMet real-time (daily mean)',
    });
  }
  return daily.sort(byTimestamp);
}

export interface HydrometricContext {
  endpoints: WebOnlyEndpoints;
  fetch: Fetcher;
  now: () => Date;
}

// The fetches every record type is read with: GeoMet item collections and Water Office CSV, each
// answer kept by its address.
function createReaders(context: HydrometricContext) {
  const base = context.endpoints.geometCollections;
  const itemCache = createPointCache<HydroPoint>();
  const waterOfficeCache = createPointCache<HydroPoint>();

  const itemsUrl = (collection: string, pairs: [string, string][]) =>
    `${base}/${collection}/items?${new URLSearchParams([['f', 'json'], ['limit', '10000'], ...pairs]).toString()}`;

  const features = (url: string): Promise<GeometFeature[]> => fetchAllFeatures(context.fetch, base, url);

  function stationItems(collection: ItemCollection, stationNumber: string, datetime: string) {
    const url = itemsUrl(collection, [['STATION_NUMBER', stationNumber], ['datetime', datetime]]);
    return itemCache(url, async () =>
      (await features(url)).map((feature) => itemPoint(feature.properties ?? {}, collection)),
    );
  }

  function waterOffice(stationNumber: string, form: WaterOfficeForm, start: string, end: string) {
    const url = waterOfficeUrl(context.endpoints.waterOfficeCsv, stationNumber, form, start, end);
    return waterOfficeCache(url, async () => {
      const response = await context.fetch(url);
      if (!response.ok) throw new Error(`Water Office returned ${response.status}`);
      return parseWaterOfficeCsv(await response.text(), stationNumber, form);
    });
  }

  return { itemsUrl, features, stationItems, waterOffice };
}

type Readers = ReturnType<typeof createReaders>;

async function unitValues(readers: Readers, stationNumber: string, start: string, end: string) {
  const windows = [];
  for (const [first, last] of unitValueWindows(start, end)) {
    windows.push(await readers.waterOffice(stationNumber, 'unitValues', first, last));
  }
  return { points: mergeWindows(windows), source: UNIT_VALUE_SOURCE };
}

async function monthlyMeans(readers: Readers, stationNumber: string, start: string, end: string) {
  const url = readers.itemsUrl('hydrometric-monthly-mean', [
    ['STATION_NUMBER', stationNumber],
    ['datetime', `${start}/${end}`],
    ['sortby', 'DATE'],
  ]);
  const points = (await readers.features(url))
    .map((feature) => monthlyPoint(feature.properties ?? {}, start.slice(0, 7), end.slice(0, 7)))
    .filter((point): point is HydroPoint => point !== null);
  return { points, source: MONTHLY_SOURCE };
}

async function dailyMeans(readers: Readers, request: DataRequest, stationNumber: string) {
  const { startDate: start, endDate: end } = request;
  const geomet = await readers.stationItems('hydrometric-daily-mean', stationNumber, `${start}/${end}`);
  let topUp: HydroPoint[] = [];
  if (request.source !== 'hydat') {
    try {
      topUp = await readers.waterOffice(stationNumber, 'dailyMeans', start, end);
    } catch (failure) {
      if (geomet.length === 0) throw failure;
    }
  }
  const dates = new Set(geomet.map((point) => point.timestamp.slice(0, 10)));
  const added = topUp.filter((point) => !dates.has(point.timestamp.slice(0, 10)));
  return {
    points: [...geomet, ...added].sort(byTimestamp),
    source: dailySource(geomet.length > 0, added.length > 0),
  };
}

// The points of one station in the requested record type, and where they came from.
function recordsOf(readers: Readers, request: DataRequest, stationNumber: string) {
  const recordType = request.recordType ?? 'dailyMeans';
  switch (recordType) {
    case 'unitValues':
      return unitValues(readers, stationNumber, request.startDate, request.endDate);
    case 'monthlyMeans':
      return monthlyMeans(readers, stationNumber, request.startDate, request.endDate);
    case 'dailyMeans':
      return dailyMeans(readers, request, stationNumber);
    case 'annualPeaks':
    case 'annualStatistics':
      throw new Error(ANNUAL_RECORDS_ON_DESKTOP);
    default:
      throw new Error(`Unsupported record type ${String(recordType)}`);
  }
}

async function stationSeries(readers: Readers, request: DataRequest, stationNumber: string): Promise<StationSeries> {
  const { points, source } = await recordsOf(readers, request, stationNumber);
  const keep = new Set(request.variables);
  for (const point of points) {
    if (!keep.has('discharge')) point.discharge = null;
    if (!keep.has('level')) point.level = null;
  }
  return { stationNumber, points, source };
}

async function stationPreview(
  readers: Readers,
  clock: () => Date,
  stationNumber: string,
  days: number,
  resolution: 'hourly' | 'daily',
): Promise<StationPreview> {
  const now = clock();
  const since = new Date(now.getTime() - days * DAY_MS);
  const realtime = () => readers.stationItems('hydrometric-realtime', stationNumber, `${since.toISOString()}/..`);
  let points: HydroPoint[];
  if (resolution === 'daily') {
    const range = `${since.toISOString().slice(0, 10)}/${now.toISOString().slice(0, 10)}`;
    points = await readers.stationItems('hydrometric-daily-mean', stationNumber, range);
    if (points.length === 0) points = dailyFromRealtime(await realtime());
  } else {
    points = await realtime();
  }
  return { stationNumber, points, retrievedAt: now.toISOString() };
}

export function createHydrometricSource(context: HydrometricContext) {
  const readers = createReaders(context);

  async function querySeries(request: DataRequest): Promise<StationSeries[]> {
    if (request.recordType === 'unitValues' && request.source === 'hydat') {
      throw new Error(UNIT_VALUES_NOT_IN_HYDAT);
    }
    return Promise.all(request.stationNumbers.map((number) => stationSeries(readers, request, number)));
  }

  return {
    querySeries,
    stationPreview: (stationNumber: string, days: number, resolution: 'hourly' | 'daily') =>
      stationPreview(readers, context.now, stationNumber, days, resolution),
  };
}
