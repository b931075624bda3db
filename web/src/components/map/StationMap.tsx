// The map view of the workspace: the domain's stations clustered over a themed base map, the
// search palette in its corner, the map-area search and the watershed scope.
import { MapPinIcon } from '@hugeicons/core-free-icons';
import 'maplibre-gl/dist/maplibre-gl.css';
import { useCallback, useRef, type RefObject } from 'react';
import type { Domain, StationFilters, Theme } from '../../lib/pageTypes.ts';
import type { Station } from '../../lib/types.ts';
import { StationSearch } from '../search/StationSearch.tsx';
import { InPageNotices } from '../GlobalErrorAlert.tsx';
import { Button } from '../ui/button.tsx';
import { FailureText } from '../ui/failure-text.tsx';
import { Icon } from '../ui/icon.tsx';
import { watershedLabel } from './boundary.ts';
import { boundaryDropHandlers } from './boundaryDrop.ts';
import { shownArea } from './mapArea.ts';
import { MapLegend } from './MapLegend.tsx';
import { useActiveStation } from './useActiveStation.ts';
import { useBaseStyle } from './useBaseStyle.ts';
import { useHydrographyOverlay } from './useHydrographyOverlay.ts';
import { useMapData } from './useMapData.ts';
import { useStationMapInstance } from './useStationMapInstance.ts';
import { useStationScopes } from './useStationScopes.ts';
import './map.css';

export { STATIONS_DRAWN_MARK } from './useStationMapInstance.ts';

export interface StationMapProps {
  domain: Domain;
  theme: Theme;
  stations: Station[];
  filters: StationFilters;
  activeStationId: string | null;
  selectedIds: string[];
  recentStationIds: string[];
  isLoading: boolean;
  onFiltersChange: (filters: StationFilters) => void;
  onActivate: (id: string) => void;
  onToggleSelected?: (id: string) => void;
  onAddManySelected?: (ids: string[]) => void;
  onVisibleCountChange: (count: number) => void;
  focusNonce: number;
}

const EMPTY_COLLECTION = { type: 'FeatureCollection' as const, features: [] };
const BOUNDARY_ACCEPT =
  '.geojson,.json,.zip,.shp,.dbf,.shx,.prj,.gpkg,application/geo+json,application/json,application/zip';

// Chosen files, outside the desktop shell; emptied after each choice so the same file can come again.
function BoundaryFileInput({ input, onFiles }: { input: RefObject<HTMLInputElement | null>; onFiles: (files: File[]) => void }) {
  return (
    <input
      ref={input}
      type="file"
      multiple
      hidden
      tabIndex={-1}
      className="map-boundary-input"
      accept={BOUNDARY_ACCEPT}
      aria-label="Watershed boundary file"
      onChange={(event) => {
        const files = [...(event.currentTarget.files ?? [])];
        event.currentTarget.value = '';
        onFiles(files);
      }}
    />
  );
}

interface MapNoticesProps {
  watershedError: string | null;
  onDismissError: () => void;
  // The loaded boundary's name and what its load said beside it.
  watershedWarnings: { name: string; warnings: string[] } | null;
  onDismissWarnings: () => void;
  // The area search button's text, when it is shown.
  areaButton: string | null;
  onSearchArea: () => void;
  baseMapMissing: boolean;
}

function MapNotices(props: MapNoticesProps) {
  return (
    <>
      {props.watershedError !== null && (
        <InPageNotices>
          <div role="alert" className="map-watershed-error page-notice">
            <span className="min-w-0 break-words">
              <FailureText text={props.watershedError} context="boundary" />
            </span>
            <Button variant="ghost" size="sm" onClick={props.onDismissError}>
              Dismiss
            </Button>
          </div>
        </InPageNotices>
      )}
      {props.watershedWarnings !== null && (
        <InPageNotices>
          <div role="status" className="map-watershed-warnings page-notice">
            <div className="min-w-0 break-words">
              <span className="font-semibold">{props.watershedWarnings.name} loaded, with warnings:</span>
              <ul className="map-watershed-warning-list">
                {props.watershedWarnings.warnings.map((warning, i) => (
                  <li key={i}>{warning}</li>
                ))}
              </ul>
            </div>
            <Button variant="ghost" size="sm" onClick={props.onDismissWarnings}>
              Dismiss
            </Button>
          </div>
        </InPageNotices>
      )}
      {props.areaButton !== null && (
        <Button variant="outline" size="sm" className="map-area-search-button" onClick={props.onSearchArea}>
          <Icon icon={MapPinIcon} size={14} />
          {props.areaButton}
        </Button>
      )}
      {props.baseMapMissing && (
        <div role="status" className="map-base-unavailable">
          Base map unavailable
        </div>
      )}
    </>
  );
}

export function StationMap(props: StationMapProps) {
  const { domain, theme, stations, activeStationId, focusNonce, onActivate, onVisibleCountChange } = props;
  const container = useRef<HTMLDivElement>(null);
  const fileInput = useRef<HTMLInputElement>(null);
  const openFileInput = useCallback(() => fileInput.current?.click(), []);
  const scopes = useStationScopes(domain, stations, props.selectedIds, activeStationId, openFileInput);
  const { scope, boundary, mapArea, areaStations, insideStations, features } = scopes;
  const boundaryData = boundary?.geojson ?? EMPTY_COLLECTION;
  const inputs = { features, boundaryData, areaStations, onActivate, onVisibleCountChange };
  const map = useStationMapInstance(container, theme, inputs, scopes.showAreaButton);
  const baseMapMissing = useBaseStyle(map, theme);
  useMapData(map, inputs, boundary);
  useActiveStation(map.mapRef, container, stations, activeStationId, focusNonce);
  const [overlayShown, toggleOverlay] = useHydrographyOverlay(map.mapRef);
  const searchMapArea = () => {
    if (map.mapRef.current) scopes.searchArea(shownArea(map.mapRef.current));
  };
  const addAll = props.onAddManySelected;
  const name = domain === 'hydrometric' ? 'Hydrometric' : 'Meteorological';

  return (
    <section
      className="map-region"
      data-drop-active={scope.dropActive ? 'true' : 'false'}
      aria-label={`${name} station map`}
      {...boundaryDropHandlers(scope)}
    >
      <BoundaryFileInput input={fileInput} onFiles={scope.loadFiles} />
      <div ref={container} className="map-canvas" />
      {scope.dropActive && (
        <div role="status" className="map-drop-hint">
          Drop watershed boundary
        </div>
      )}
      <StationSearch
        key={domain}
        domain={domain}
        stations={boundary === null ? areaStations : insideStations}
        filters={props.filters}
        selectedIds={scopes.selected}
        activeStationId={activeStationId}
        recentStationIds={props.recentStationIds}
        isLoading={props.isLoading}
        mapAreaActive={mapArea !== null}
        watershedActive={boundary !== null}
        watershedLabel={boundary === null ? null : watershedLabel(boundary, insideStations.length)}
        watershedLoading={scope.loading}
        onFiltersChange={props.onFiltersChange}
        onActivate={onActivate}
        onToggleSelected={props.onToggleSelected}
        onAddAllWatershed={addAll && (() => addAll(insideStations.map((station) => station.stationNumber)))}
        onClearMapArea={scopes.clearMapArea}
        onUseWatershed={scope.choose}
        onClearWatershed={scope.clear}
      />
      <MapNotices
        watershedError={scope.error}
        onDismissError={scope.dismissError}
        watershedWarnings={
          boundary !== null && scope.warnings.length > 0 ? { name: boundary.name, warnings: scope.warnings } : null
        }
        onDismissWarnings={scope.dismissWarnings}
        areaButton={!scopes.areaButtonShown ? null : mapArea === null ? 'Search this map area' : 'Update search area'}
        onSearchArea={searchMapArea}
        baseMapMissing={baseMapMissing}
      />
      <MapLegend domain={domain} boundaryLoaded={boundary !== null} overlayShown={overlayShown} onOverlayChange={toggleOverlay} />
    </section>
  );
}
