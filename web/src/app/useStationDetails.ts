// Each domain's active station: its record in the domain's list and the queries of its detail
// panel, which run only while that domain is current.
import { useQuery } from '@tanstack/react-query';
import { hasSwobIdentifier } from '../lib/climate.ts';
import type { ClimateStation, HydatStatus, Station } from '../lib/types.ts';
import { queries } from '../lib/queries.ts';

export function useHydrometricStation(
  active: string | null,
  stations: Station[] | undefined,
  hydat: { current: HydatStatus | null; answered: boolean },
  current: boolean,
) {
  const hydatInstalled = hydat.current?.installed === true;
  const coverage = useQuery(
    queries.stationCoverage(active, hydat.current?.releaseDate ?? null, current && hydatInstalled),
  );
  return {
    record: stations?.find((s) => s.stationNumber === active) ?? null,
    coverage,
    hydatInstalled,
    // The range follows the coverage, which follows the HYDAT status: until both have answered,
    // a series asked for would be asked for again.
    rangeSettled: hydat.answered && !coverage.isLoading,
  };
}

export function useClimateStation(
  active: string | null,
  stations: ClimateStation[] | undefined,
  current: boolean,
) {
  const record = stations?.find((s) => String(s.stnId) === active) ?? null;
  const previewable = record !== null && hasSwobIdentifier(record);
  return {
    record,
    coverage: useQuery(queries.climateStationCoverage(active, current)),
    preview: useQuery(queries.climateStationPreview(active, current && previewable)),
  };
}
