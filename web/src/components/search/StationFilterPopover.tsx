// The catalogue filters of the search palette, and its second road to the watershed scope.
import { PolygonIcon } from '@hugeicons/core-free-icons';
import type { ReactElement } from 'react';
import type { Domain, StationFilters } from '../../lib/pageTypes.ts';
import { Button } from '../ui/button.tsx';
import { Checkbox } from '../ui/checkbox.tsx';
import { Icon } from '../ui/icon.tsx';
import { Popover } from '../ui/popover.tsx';

export const PROVINCE_CODES = ['AB', 'BC', 'MB', 'NB', 'NL', 'NS', 'NT', 'NU', 'ON', 'PE', 'QC', 'SK', 'YT'];

export function watershedActionText(loading: boolean, loaded: boolean): string {
  if (loading) return 'Loading watershed…';
  return loaded ? 'Replace watershed boundary' : 'Use watershed boundary';
}

export function filtersDifferFromDefaults(filters: StationFilters): boolean {
  return filters.provinces.length > 0 || !filters.activeOnly || filters.realTimeOnly;
}

const AVAILABILITY: Record<Domain, { activeOnly: string; realTimeOnly: string }> = {
  hydrometric: { activeOnly: 'Active stations', realTimeOnly: 'Real-time observations' },
  meteorological: { activeOnly: 'Historical records', realTimeOnly: 'SWOB identifier' },
};

function Fieldset({ legend, children }: { legend: string; children: React.ReactNode }) {
  return (
    <fieldset className="mt-3 min-w-0 border-0 p-0">
      <legend className="mb-1.5 text-[11px] font-semibold text-muted-foreground">{legend}</legend>
      {children}
    </fieldset>
  );
}

export function StationFilterPopover({
  domain,
  filters,
  watershedActive,
  watershedLoading,
  onFiltersChange,
  onUseWatershed,
  trigger,
}: {
  domain: Domain;
  filters: StationFilters;
  watershedActive: boolean;
  watershedLoading: boolean;
  onFiltersChange: (filters: StationFilters) => void;
  onUseWatershed: () => void;
  trigger: ReactElement;
}) {
  const labels = AVAILABILITY[domain];
  const change = (patch: Partial<StationFilters>) => onFiltersChange({ ...filters, ...patch });
  const toggleProvince = (code: string, on: boolean) =>
    change({ provinces: on ? [...filters.provinces, code] : filters.provinces.filter((p) => p !== code) });
  return (
    <Popover
      trigger={trigger}
      title="Station filters"
      description="Filters update map markers and search results."
      align="end"
      className="station-filter-popover w-[320px]"
    >
      <Fieldset legend="Search scope">
        <Button variant="outline" size="sm" disabled={watershedLoading} onClick={onUseWatershed}>
          <Icon icon={PolygonIcon} size={14} />
          {watershedActionText(watershedLoading, watershedActive)}
        </Button>
        <p className="mt-1.5 mb-0 text-[10px] leading-snug text-muted-foreground">
          GeoJSON, .shp (companions in the same folder), zipped Shapefile, or GeoPackage. You can also drop a
          boundary on the map. Projected layers convert to WGS84 in the desktop app.
        </p>
      </Fieldset>
      <Fieldset legend="Availability">
        <div className="flex flex-col gap-1.5">
          <Checkbox checked={filters.activeOnly} onCheckedChange={(on) => change({ activeOnly: on })}>
            {labels.activeOnly}
          </Checkbox>
          <Checkbox checked={filters.realTimeOnly} onCheckedChange={(on) => change({ realTimeOnly: on })}>
            {labels.realTimeOnly}
          </Checkbox>
        </div>
      </Fieldset>
      <Fieldset legend="Province or territory">
        <div className="station-search-provinces">
          {PROVINCE_CODES.map((code) => (
            <Checkbox
              key={code}
              checked={filters.provinces.includes(code)}
              onCheckedChange={(on) => toggleProvince(code, on)}
            >
              {code}
            </Checkbox>
          ))}
        </div>
      </Fieldset>
      {filtersDifferFromDefaults(filters) && (
        <Button
          variant="ghost"
          size="sm"
          className="mt-3"
          onClick={() => onFiltersChange({ ...filters, provinces: [], activeOnly: true, realTimeOnly: false })}
        >
          Reset filters
        </Button>
      )}
    </Popover>
  );
}
