// Hands the map's sources the stations and the boundary as they change, and fits the map to a
// boundary when one is loaded.
import type { GeoJSONSource } from 'maplibre-gl';
import { useEffect } from 'react';
import type { WatershedBoundary } from '../../lib/types.ts';
import { SOURCES } from './mapLayers.ts';
import { countInView, type MapHandles, type MapInputs } from './useStationMapInstance.ts';

export function useMapData(
  { mapRef, stationsGivenRef }: MapHandles,
  { features, areaStations, boundaryData, onVisibleCountChange }: MapInputs,
  boundary: WatershedBoundary | null,
) {
  // Before the style has its sources, the layer set-up takes the latest data instead.
  useEffect(() => {
    const map = mapRef.current;
    const source = map?.getSource(SOURCES.stations) as GeoJSONSource | undefined;
    if (!map || !source) return;
    stationsGivenRef.current = features.features.length;
    source.setData(features as never);
    onVisibleCountChange(countInView(map, areaStations));
  }, [features, areaStations, onVisibleCountChange, mapRef, stationsGivenRef]);

  useEffect(() => {
    const source = mapRef.current?.getSource(SOURCES.boundary) as GeoJSONSource | undefined;
    source?.setData(boundaryData as never);
  }, [boundaryData, mapRef]);

  useEffect(() => {
    if (boundary === null) return;
    const [west, south, east, north] = boundary.bbox;
    mapRef.current?.fitBounds(
      [
        [west, south],
        [east, north],
      ],
      { padding: 56, duration: 800, maxZoom: 11 },
    );
  }, [boundary, mapRef]);
}
