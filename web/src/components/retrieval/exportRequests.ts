// The default file names and dialog filters of the six exports.
import { CSV_FILTERS } from '../../lib/commandClient.ts';
import type { DialogFilter } from '../../lib/shell.ts';
import type { ClimateResolution, MetadataExportFormat } from '../../lib/types.ts';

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
