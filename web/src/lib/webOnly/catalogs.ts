// GeoMet catalog features mapped to the page's station records, and the SWOB links of the
// climate stations.
import { STATION_GEOMET_FIELDS, type GeometField, type StationFieldOutsideProperties } from '../stationFields.ts';
import type { ClimateStation, Station, SwobLink } from '../types.ts';
import type { GeometFeature } from './geometPages.ts';

type Properties = Record<string, unknown>;

function coordinates(feature: GeometFeature): unknown[] {
  const points = feature.geometry?.coordinates;
  if (!Array.isArray(points)) throw new Error('GeoMet returned a station without geometry');
  return points;
}

const textOrNull = (value: unknown): string | null =>
  value === undefined || value === null || value === '' ? null : String(value);

const numberOrNull = (value: unknown): number | null => {
  if (value === undefined || value === null || value === '') return null;
  const number = typeof value === 'number' ? value : Number(value);
  return Number.isFinite(number) ? number : null;
};

const FLAG_TEXTS = new Set(['Y', 'yes', 'true', '1']);

const flagOrNull = (value: unknown): boolean | null => {
  if (value === undefined || value === null) return null;
  if (typeof value === 'boolean') return value;
  if (typeof value === 'number') return value !== 0;
  return FLAG_TEXTS.has(String(value));
};

// Only the number 0 reads as false; a missing value counts as true.
const notZero = (value: unknown) => value !== 0;

const READS: Record<GeometField['read'], (value: unknown) => unknown> = {
  value: (value) => value,
  valueOrNull: (value) => value ?? null,
  flag: notZero,
};

// The station's fields that its GeoMet properties give, each read as the generated table says.
function stationProperties(p: Properties): Omit<Station, StationFieldOutsideProperties> {
  const fields = Object.entries(STATION_GEOMET_FIELDS).map(([field, { key, read }]) => [
    field,
    READS[read](p[key]),
  ]);
  return Object.fromEntries(fields) as Omit<Station, StationFieldOutsideProperties>;
}

export function stationFromFeature(feature: GeometFeature): Station {
  const [longitude, latitude] = coordinates(feature);
  return {
    ...stationProperties(feature.properties ?? {}),
    longitude: longitude as number,
    latitude: latitude as number,
  };
}

export function climateStationFromFeature(feature: GeometFeature): ClimateStation {
  const [longitude, latitude] = coordinates(feature);
  const p: Properties = feature.properties ?? {};
  return {
    stnId: numberOrNull(p.STN_ID) ?? 0,
    climateIdentifier: textOrNull(p.CLIMATE_IDENTIFIER),
    wmoIdentifier: textOrNull(p.WMO_IDENTIFIER),
    tcIdentifier: textOrNull(p.TC_IDENTIFIER),
    name: textOrNull(p.STATION_NAME),
    provinceCode: textOrNull(p.PROV_STATE_TERR_CODE) ?? textOrNull(p.PROVINCE_CODE),
    provinceName: textOrNull(p.ENG_PROV_NAME),
    country: textOrNull(p.COUNTRY),
    timezone: textOrNull(p.TIMEZONE),
    elevation: numberOrNull(p.ELEVATION),
    stationType: textOrNull(p.STATION_TYPE),
    operatorName: textOrNull(p.ENG_STN_OPERATOR_NAME),
    firstDate: textOrNull(p.FIRST_DATE),
    lastDate: textOrNull(p.LAST_DATE),
    dailyFirstDate: textOrNull(p.DLY_FIRST_DATE),
    dailyLastDate: textOrNull(p.DLY_LAST_DATE),
    hourlyFirstDate: textOrNull(p.HLY_FIRST_DATE),
    hourlyLastDate: textOrNull(p.HLY_LAST_DATE),
    hasHourlyData: flagOrNull(p.HAS_HOURLY_DATA),
    hasNormalsData: flagOrNull(p.HAS_NORMALS_DATA),
    hasMonthlySummary: flagOrNull(p.HAS_MONTHLY_SUMMARY),
    latitude: numberOrNull(latitude),
    longitude: numberOrNull(longitude),
    swobLink: null,
  };
}

export function climateStationsFromFeatures(features: GeometFeature[]): ClimateStation[] {
  return features.map(climateStationFromFeature).filter((station) => station.stnId > 0);
}

// Trimmed, without leading zeros; an identifier of zeros only stays as trimmed.
export function normaliseIdentifier(value: string): string {
  const trimmed = value.trim();
  const stripped = trimmed.replace(/^0+/, '');
  return stripped === '' ? trimmed : stripped;
}

export interface SwobIdentifiers {
  msc: Set<string>;
  wmo: Set<string>;
  iata: Set<string>;
}

export function swobIdentifiers(features: GeometFeature[]): SwobIdentifiers {
  const sets: SwobIdentifiers = { msc: new Set(), wmo: new Set(), iata: new Set() };
  for (const feature of features) {
    const p: Properties = feature.properties ?? {};
    const msc = textOrNull(p.msc_id);
    const wmo = textOrNull(p.wmo_id);
    const iata = textOrNull(p.iata_id)?.toUpperCase();
    if (msc !== null) sets.msc.add(normaliseIdentifier(msc));
    if (wmo !== null) sets.wmo.add(normaliseIdentifier(wmo));
    if (iata !== undefined) {
      sets.iata.add(iata);
      if (iata.length === 4 && iata.startsWith('C')) sets.iata.add(iata.slice(1));
    }
  }
  return sets;
}

export function swobLinkFor(station: ClimateStation, sets: SwobIdentifiers): SwobLink | null {
  const { climateIdentifier, wmoIdentifier, tcIdentifier } = station;
  if (climateIdentifier !== null && sets.msc.has(normaliseIdentifier(climateIdentifier))) {
    return { kind: 'climate', value: climateIdentifier };
  }
  if (wmoIdentifier !== null && sets.wmo.has(normaliseIdentifier(wmoIdentifier))) {
    return { kind: 'wmo', value: wmoIdentifier };
  }
  if (tcIdentifier !== null && sets.iata.has(tcIdentifier.toUpperCase())) {
    return { kind: 'tc', value: tcIdentifier };
  }
  return null;
}
