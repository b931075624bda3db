// The two scopes of the map's stations: the map-area search and the watershed boundary, with the
// features the map draws for what they leave. A domain switch clears both.
import { useCallback, useMemo, useState } from 'react';
import type { Domain } from '../../lib/pageTypes.ts';
import type { Station } from '../../lib/types.ts';
import { boundaryPolygons, stationInBoundary } from './boundary.ts';
import { inMapArea, stationFeatures, type MapArea } from './mapArea.ts';
import { useWatershedScope } from './useWatershedScope.ts';

export function useStationScopes(
  domain: Domain,
  stations: Station[],
  selectedIds: string[],
  activeStationId: string | null,
  openFileInput: () => void,
) {
  const [mapArea, setMapArea] = useState<MapArea | null>(null);
  const [areaButtonShown, setAreaButtonShown] = useState(false);
  const onBoundaryLoaded = useCallback(() => {
    setMapArea(null);
    setAreaButtonShown(false);
  }, []);
  const scope = useWatershedScope(onBoundaryLoaded, openFileInput, domain);
  const { boundary } = scope;

  // A domain switch clears both scopes.
  const [shownDomain, setShownDomain] = useState(domain);
  if (shownDomain !== domain) {
    setShownDomain(domain);
    setMapArea(null);
    setAreaButtonShown(false);
  }

  const areaStations = useMemo(
    () => (mapArea === null ? stations : stations.filter((station) => inMapArea(station, mapArea))),
    [stations, mapArea],
  );
  const insideStations = useMemo(() => {
    if (boundary === null) return [];
    const polygons = boundaryPolygons(boundary.geojson);
    return areaStations.filter((station) => stationInBoundary(station, polygons));
  }, [areaStations, boundary]);
  const selected = useMemo(() => new Set(selectedIds), [selectedIds]);
  const features = useMemo(
    () =>
      stationFeatures(areaStations, {
        activeStationId,
        selectedIds: selected,
        insideIds: new Set(insideStations.map((station) => station.stationNumber)),
        boundaryLoaded: boundary !== null,
      }),
    [areaStations, activeStationId, selected, insideStations, boundary],
  );

  const searchArea = (area: MapArea) => {
    scope.clear();
    setMapArea(area);
    setAreaButtonShown(false);
  };
  return {
    scope,
    boundary,
    mapArea,
    clearMapArea: () => setMapArea(null),
    searchArea,
    areaButtonShown,
    showAreaButton: () => setAreaButtonShown(true),
    areaStations,
    insideStations,
    selected,
    features,
  };
}
