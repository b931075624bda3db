import type { ClimateStation, Station } from './types.ts';

function present(text: string | null): text is string {
  return text !== null && text !== '';
}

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
    stationNumber: String(record.stnId),
    name: record.name || record.climateIdentifier || `Climate station ${record.stnId}`,
    province: record.provinceCode || '—',
    status: record.dailyFirstDate !== null ? 'Historical' : 'Metadata',
    contributor: contributor === '' ? null : contributor,
    verticalDatum: null,
    realTime: record.swobLink !== null,
    rhbn: false,
    drainageAreaGross: null,
    drainageAreaEffective: null,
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
