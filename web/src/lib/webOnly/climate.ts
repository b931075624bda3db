// Climate series and the SWOB real-time preview from GeoMet.
import type {
  ClimateDataRequest,
  ClimatePoint,
  ClimateSeries,
  ClimateStation,
  ClimateStationPreview,
  SwobLink,
  SwobLinkKind,
  SwobPoint,
} from '../types.ts';
import { normaliseIdentifier } from './catalogs.ts';
import type { WebOnlyEndpoints } from './endpoints.ts';
import {
  type Fetcher,
  fetchAllFeatures,
  fetchGeometJson,
  type GeometFeature,
  GeometStatusError,
} from './geometPages.ts';
import { compareText, DAY_MS } from './time.ts';

export const NO_SWOB_IDENTIFIER = 'This station has no identifier that can be linked to SWOB.';
export const NO_SWOB_OBSERVATIONS = 'No recent SWOB observations were found for this station.';
const SWOB_PROPERTIES =
  'obs_date_tm,date_tm-value,stn_nam-value,air_temp,air_temp-uom,air_temp-qa,rel_hum,rel_hum-uom,pcpn_amt_pst1hr,pcpn_amt_pst1hr-uom,snw_dpth,snw_dpth-uom';
const SWOB_KEYS: Record<SwobLinkKind, string> = {
  climate: 'clim_id-value',
  wmo: 'wmo_synop_id-value',
  tc: 'tc_id-value',
};

const VALUE_KEYS = {
  daily: {
    MEAN_TEMPERATURE: 'meanTemp',
    MAX_TEMPERATURE: 'maxTemp',
    MIN_TEMPERATURE: 'minTemp',
    TOTAL_PRECIPITATION: 'totalPrecip',
    TOTAL_RAIN: 'totalRain',
    TOTAL_SNOW: 'totalSnow',
    SNOW_ON_GROUND: 'snowOnGround',
    MAX_REL_HUMIDITY: 'maxRelHumidity',
    MIN_REL_HUMIDITY: 'minRelHumidity',
    SPEED_MAX_GUST: 'speedMaxGust',
    DIRECTION_MAX_GUST: 'directionMaxGust',
    HEATING_DEGREE_DAYS: 'heatingDegreeDays',
    COOLING_DEGREE_DAYS: 'coolingDegreeDays',
  },
  hourly: {
    TEMP: 'temp',
    DEW_POINT_TEMP: 'dewPointTemp',
    RELATIVE_HUMIDITY: 'relativeHumidity',
    PRECIP_AMOUNT: 'precipAmount',
    WIND_SPEED: 'windSpeed',
    WIND_DIRECTION: 'windDirection',
    STATION_PRESSURE: 'stationPressure',
    VISIBILITY: 'visibility',
    WINDCHILL: 'windchill',
    HUMIDEX: 'humidex',
  },
} as const;

const SOURCES = { daily: 'ECCC GeoMet climate-daily', hourly: 'ECCC GeoMet climate-hourly' };

type Resolution = keyof typeof VALUE_KEYS;
type Properties = Record<string, unknown>;

const orNull = (value: unknown) => (value ?? null) as number | string | null;

function localDate(p: Properties, resolution: Resolution): string {
  const date = String(p.LOCAL_DATE ?? p.UTC_DATE ?? p.DATE ?? '1970-01-01');
  if (resolution === 'daily') return date.slice(0, 10);
  if (date.length >= 16) return date.replace(' ', 'T');
  const hour = String(Number(p.LOCAL_HOUR ?? 0)).padStart(2, '0');
  return `${date.slice(0, 10)}T${hour}:00:00`;
}

export function climatePoint(p: Properties, resolution: Resolution, variables: string[]): ClimatePoint {
  const point: ClimatePoint = { localDate: localDate(p, resolution), source: SOURCES[resolution] };
  const requested = new Set(variables);
  for (const kind of ['daily', 'hourly'] as const) {
    for (const [property, key] of Object.entries(VALUE_KEYS[kind])) {
      const own = kind === resolution;
      point[key] = own && requested.has(key) ? orNull(p[property]) : null;
      point[`${key}Flag`] = own ? orNull(p[`${property}_FLAG`]) : null;
    }
  }
  return point;
}

function swobPoint(p: Properties): SwobPoint {
  const value = <T>(key: string) => (p[key] ?? null) as T | null;
  return {
    timestamp: value<string>('obs_date_tm') ?? value<string>('date_tm-value') ?? '1970-01-01T00:00:00Z',
    stationName: value('stn_nam-value'),
    airTemperature: value('air_temp'),
    airTemperatureUnit: value('air_temp-uom'),
    airTemperatureQuality: value('air_temp-qa'),
    relativeHumidity: value('rel_hum'),
    relativeHumidityUnit: value('rel_hum-uom'),
    precipitation1h: value('pcpn_amt_pst1hr'),
    precipitation1hUnit: value('pcpn_amt_pst1hr-uom'),
    snowDepth: value('snw_dpth'),
    snowDepthUnit: value('snw_dpth-uom'),
    source: 'ECCC GeoMet SWOB real-time',
  };
}

export function swobCandidates(station: ClimateStation): SwobLink[] {
  const candidates: SwobLink[] = [];
  const add = (kind: SwobLinkKind, value: string | null) => {
    if (value === null || candidates.some((c) => c.kind === kind && c.value === value)) return;
    candidates.push({ kind, value });
  };
  if (station.swobLink) add(station.swobLink.kind, station.swobLink.value);
  for (const [kind, id] of [['climate', station.climateIdentifier], ['wmo', station.wmoIdentifier]] as const) {
    add(kind, id);
    if (id !== null) add(kind, normaliseIdentifier(id));
  }
  const tc = station.tcIdentifier;
  add('tc', tc);
  if (tc !== null) {
    const upper = tc.toUpperCase();
    if (upper.length === 3) add('tc', `C${upper}`);
    else if (upper.length === 4 && upper.startsWith('C')) add('tc', upper.slice(1));
  }
  return candidates;
}

export interface ClimateContext {
  endpoints: WebOnlyEndpoints;
  fetch: Fetcher;
  now: () => Date;
  findStation: (stnId: number) => Promise<ClimateStation | null>;
}

export function createClimateSource(context: ClimateContext) {
  const base = context.endpoints.geometCollections;
  const itemsUrl = (collection: string, pairs: [string, string][]) =>
    `${base}/${collection}/items?${new URLSearchParams(pairs).toString()}`;

  async function stationSeries(request: ClimateDataRequest, stnId: number): Promise<ClimateSeries | null> {
    const resolution: Resolution = request.resolution === 'hourly' ? 'hourly' : 'daily';
    const station = await context.findStation(stnId);
    const hourlyKnown =
      station?.hasHourlyData === true || (!!station?.hourlyFirstDate && !!station?.hourlyLastDate);
    if (resolution === 'hourly' && !hourlyKnown) return null;
    const datetime =
      resolution === 'hourly'
        ? `${request.startDate}T00:00:00/${request.endDate}T23:59:59`
        : `${request.startDate}/${request.endDate}`;
    const url = itemsUrl(`climate-${resolution}`, [
      ['f', 'json'],
      ['limit', '10000'],
      ['datetime', datetime],
      ['STN_ID', String(stnId)],
      ['sortby', 'LOCAL_DATE'],
    ]);
    const features: GeometFeature[] = await fetchAllFeatures(context.fetch, base, url);
    return {
      stnId,
      climateIdentifier: station?.climateIdentifier ?? null,
      wmoIdentifier: station?.wmoIdentifier ?? null,
      tcIdentifier: station?.tcIdentifier ?? null,
      points: features.map((f) => climatePoint(f.properties ?? {}, resolution, request.variables)),
      source: SOURCES[resolution],
    };
  }

  // One station after the other: each may run through many pages.
  async function queryClimateSeries(request: ClimateDataRequest): Promise<ClimateSeries[]> {
    const series: ClimateSeries[] = [];
    for (const stnId of request.stnIds) {
      const one = await stationSeries(request, stnId);
      if (one !== null) series.push(one);
    }
    return series;
  }

  async function climateStationPreview(stnId: number, days: number): Promise<ClimateStationPreview> {
    const station = await context.findStation(stnId);
    if (station === null) throw new Error(`Climate STN_ID ${stnId} was not found`);
    const now = context.now();
    const start = new Date(now.getTime() - days * DAY_MS).toISOString();
    const retrievedAt = now.toISOString();
    const candidates = swobCandidates(station);
    for (const candidate of candidates) {
      const url = itemsUrl('swob-realtime', [
        ['f', 'json'],
        ['limit', '10000'],
        ['datetime', `${start}/..`],
        ['sortby', '-obs_date_tm'],
        ['properties', SWOB_PROPERTIES],
        [SWOB_KEYS[candidate.kind], candidate.value],
      ]);
      let page: { features?: GeometFeature[] };
      try {
        page = await fetchGeometJson(context.fetch, url);
      } catch (failure) {
        if (failure instanceof GeometStatusError) continue;
        throw failure;
      }
      const features = page.features ?? [];
      if (features.length === 0) continue;
      const points = features
        .map((f) => swobPoint(f.properties ?? {}))
        .sort((a, b) => compareText(a.timestamp, b.timestamp));
      return { stnId, linkedBy: candidate, points, retrievedAt, warning: null };
    }
    const warning = candidates.length === 0 ? NO_SWOB_IDENTIFIER : NO_SWOB_OBSERVATIONS;
    return { stnId, linkedBy: null, points: [], retrievedAt, warning };
  }

  return { queryClimateSeries, climateStationPreview };
}
