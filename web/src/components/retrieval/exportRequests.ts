// The default file names and dialog filters of the six exports, and what an export's settings
// would leave empty.
import { CSV_FILTERS } from '../../lib/commandClient.ts';
import type { DialogFilter } from '../../lib/shell.ts';
import type {
  ClimateResolution,
  HydrometricVariable,
  MetadataExportFormat,
  SourcePreference,
  StationCoverage,
} from '../../lib/types.ts';
import { VariableCatalog } from '../../lib/variableCatalog.ts';

export const SHAPEFILE_FILTERS: DialogFilter[] = [{ name: 'Shapefile package', extensions: ['zip'] }];

export function metadataFilters(format: MetadataExportFormat): DialogFilter[] {
  return format === 'shapefile' ? SHAPEFILE_FILTERS : CSV_FILTERS;
}

export function seriesFileName(count: number, start: string, end: string): string {
  return `veltrane_${count}_stations_${start}_${end}.csv`;
}

export function climateSeriesFileName(
  resolution: ClimateResolution,
  count: number,
  start: string,
  end: string,
): string {
  return `veltrane_climate_${resolution}_${count}_stations_${start}_${end}.csv`;
}

function metadataExtension(format: MetadataExportFormat): string {
  return format === 'shapefile' ? 'zip' : 'csv';
}

export function metadataFileName(count: number, format: MetadataExportFormat): string {
  return `veltrane_${count}_stations_metadata.${metadataExtension(format)}`;
}

export function climateMetadataFileName(count: number, format: MetadataExportFormat): string {
  return `veltrane_climate_${count}_stations_metadata.${metadataExtension(format)}`;
}

// The checks of a retrieval in their order; the first failing one is why export cannot run.
export const VALIDATION = {
  emptySet: 'Add at least one station to the retrieval set.',
  noVariables: 'Select at least one variable.',
  reversedDates: 'Start date must not be after end date.',
  unitValuesFromHydat:
    'Unit values come from Water Office, not the HYDAT archive. Choose Auto or GeoMet.',
} as const;

export type ValidationChecks = Partial<Record<keyof typeof VALIDATION, boolean>>;

// The message of the first failing check, in the order above, or none.
export function firstFailure(checks: ValidationChecks): string | null {
  const key = (Object.keys(VALIDATION) as (keyof typeof VALIDATION)[]).find((name) => checks[name]);
  return key === undefined ? null : VALIDATION[key];
}

// Before an export from HYDAT alone: the chosen variables the active station's archived record
// does not hold in the chosen years, which would come out as no rows for it. Auto goes on to
// GeoMet for what HYDAT lacks, and GeoMet's own record is not the archive's.
export function coverageGapNote(
  coverage: StationCoverage | null,
  variables: HydrometricVariable[],
  startDate: string,
  endDate: string,
  source: SourcePreference,
): string | null {
  if (source !== 'hydat' || coverage === null || startDate > endDate) return null;
  const from = Number(startDate.slice(0, 4));
  const to = Number(endDate.slice(0, 4));
  const missing = VariableCatalog.hydrometric.filter((entry) => {
    if (!variables.includes(entry.value)) return false;
    const span = coverage[entry.value];
    return span === null || span.yearTo < from || span.yearFrom > to;
  });
  if (missing.length === 0) return null;
  const names = missing.map((entry) => entry.label).join(' and ');
  const years = from === to ? `${from}` : `${from}–${to}`;
  const all = missing.length === variables.length;
  return `${coverage.stationNumber} has no ${names.toLowerCase()} in ${years} in HYDAT${
    all ? ': the export would write no rows for it.' : '.'
  }`;
}
