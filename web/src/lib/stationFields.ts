// Generated from the back end's record descriptions by tools/page-types; do not edit.
// Regenerate: cmake --build build --target page_types_file
// The station fields as the page's own mappers take them, beside Station in types.ts.
import type { Station } from './types.ts';

export interface GeometField {
  key: string;
  read: 'value' | 'valueOrNull' | 'flag';
}

// How a hydrometric-stations feature gives each station field: the property under its GeoMet
// key, read as sent ('value'), as null when it is absent ('valueOrNull'), or as a flag that
// only the number 0 makes false ('flag').
export const STATION_GEOMET_FIELDS = {
  stationNumber: { key: 'STATION_NUMBER', read: 'value' },
  name: { key: 'STATION_NAME', read: 'value' },
  province: { key: 'PROV_TERR_STATE_LOC', read: 'value' },
  status: { key: 'STATUS_EN', read: 'value' },
  contributor: { key: 'CONTRIBUTOR_EN', read: 'valueOrNull' },
  verticalDatum: { key: 'VERTICAL_DATUM', read: 'valueOrNull' },
  realTime: { key: 'REAL_TIME', read: 'flag' },
  rhbn: { key: 'RHBN', read: 'flag' },
  drainageAreaGross: { key: 'DRAINAGE_AREA_GROSS', read: 'valueOrNull' },
  drainageAreaEffective: { key: 'DRAINAGE_AREA_EFFECT', read: 'valueOrNull' },
} as const satisfies Partial<Record<keyof Station, GeometField>>;

// The station fields no GeoMet property gives, which the page's mapper fills itself (the
// coordinates, from the feature's geometry).
export type StationFieldOutsideProperties = 'longitude' | 'latitude';

// The station fields that may be null, in the record's order.
export const NULLABLE_STATION_FIELDS = [
  'contributor',
  'verticalDatum',
  'drainageAreaGross',
  'drainageAreaEffective',
] as const satisfies readonly (keyof Station)[];
export type NullableStationField = (typeof NULLABLE_STATION_FIELDS)[number];
