import { NULLABLE_STATION_FIELDS, type NullableStationField } from './stationFields.ts';
import type { ClimateStation, Station } from './types.ts';

function present(text: string | null): text is string {
  return text !== null && text !== '';
}

// The station fields that may be null and that a climate station fills; every other one is a
// hydrometric fact it has none of, left null.
const CLIMATE_FILLED = ['contributor'] as const satisfies readonly NullableStationField[];
type ClimateFilled = (typeof CLIMATE_FILLED)[number];

const NO_HYDROMETRIC_FACTS = Object.fromEntries(
  NULLABLE_STATION_FIELDS.filter((field) => !(CLIMATE_FILLED as readonly string[]).includes(field)).map(
    (field) => [field, null],
  ),
) as Record<Exclude<NullableStationField, ClimateFilled>, null>;

// A climate station as the map and the search draw it; none without both coordinates.
export function climateStationToStation(record: ClimateStation): Station | null {
  if (record.longitude === null || record.latitude === null) return null;
  const identifiers = [
    ['Climate', record.climateIdentifier],
    ['WMO', record.wmoIdentifier],
    ['TC', record.tcIdentifier],
  ] as const;
  const contributor = identifiers
    .filter(([, value]) => present(value))
    .map(([label, value]) => `${label} ${value}`)
    .join(' · ');
  return {
    ...NO_HYDROMETRIC_FACTS,
    stationNumber: String(record.stnId),
    name: record.name || record.climateIdentifier || `Climate station ${record.stnId}`,
    province: record.provinceCode || '—',
    status: record.dailyFirstDate !== null ? 'Historical' : 'Metadata',
    contributor: contributor === '' ? null : contributor,
    realTime: record.swobLink !== null,
    rhbn: false,
    longitude: record.longitude,
    latitude: record.latitude,
  };
}

export function climateStationsToStations(records: ClimateStation[]): Station[] {
  return records.flatMap((record) => climateStationToStation(record) ?? []);
}

export function hasSwobIdentifier(record: ClimateStation): boolean {
  return (
    record.swobLink !== null ||
    present(record.climateIdentifier) ||
    present(record.wmoIdentifier) ||
    present(record.tcIdentifier)
  );
}
