// The map itself: made once over its container, with the page's own sources and layers, the
// clicks on clusters and points, and the count of stations in view after every move.
import * as maplibregl from 'maplibre-gl';
import type { GeoJSONSource, MapLayerMouseEvent } from 'maplibre-gl';
import workerUrl from 'maplibre-gl/dist/maplibre-gl-worker.mjs?url';
import { useEffect, useLayoutEffect, useRef, type RefObject } from 'react';
import { readStorage, StorageKeys } from '../../lib/storage.ts';
import type { Theme } from '../../lib/pageTypes.ts';
import type { Station } from '../../lib/types.ts';
import { ClusterCountMarkers } from './clusterCounts.ts';
import type { StationFeatures } from './mapArea.ts';
import { addOwnLayers, LAYERS, SOURCES } from './mapLayers.ts';
import { plainStyle } from './mapServices.ts';

let workerPointed = false;
function pointAtOwnWorker() {
  if (workerPointed) return;
  maplibregl.setWorkerUrl(workerUrl);
  workerPointed = true;
}

// Without WebGL there is no map, but the search and the scopes still work.
function createMap(container: HTMLElement, theme: Theme): maplibregl.Map | null {
  try {
    return new maplibregl.Map({
      container,
      style: plainStyle(theme),
      center: [-96, 58],
      zoom: 3.05,
      minZoom: 2,
      maxZoom: 15,
      attributionControl: { compact: true },
      fadeDuration: 180,
    });
  } catch (error) {
    console.error('MapLibre error', error);
    return null;
  }
}

export const overlayStored = () => readStorage(StorageKeys.nhnOverlay) === '1';

// Set once per page, at the first frame that draws a non-empty station list: the start of the
// page can be timed to it (performance.getEntriesByName).
export const STATIONS_DRAWN_MARK = 'veltrane:stations-drawn';

// Watches for that frame: once the source holds stations and their tiles are loaded, the next
// render draws them.
function markFirstStationsDrawn(map: maplibregl.Map, hasStations: () => boolean) {
  const onRender = () => {
    if (!hasStations() || !map.getSource(SOURCES.stations) || !map.isSourceLoaded(SOURCES.stations)) return;
    map.off('render', onRender);
    if (performance.getEntriesByName(STATIONS_DRAWN_MARK).length === 0) performance.mark(STATIONS_DRAWN_MARK);
  };
  map.on('render', onRender);
}

export function countInView(map: maplibregl.Map, stations: Station[]): number {
  const bounds = map.getBounds();
  let count = 0;
  for (const station of stations) if (bounds.contains([station.longitude, station.latitude])) count++;
  return count;
}

// What the map's handlers read: the latest values, never stale closures.
export interface MapInputs {
  features: StationFeatures;
  boundaryData: unknown;
  areaStations: Station[];
  onActivate: (id: string) => void;
  onVisibleCountChange: (count: number) => void;
}

export interface MapHandles {
  mapRef: RefObject<maplibregl.Map | null>;
  countsRef: RefObject<ClusterCountMarkers | null>;
  // Which style the map shows: the plain background of a theme, or the theme's base style; and
  // whether its glyphs draw the cluster counts.
  shownStyleRef: RefObject<{ theme: Theme; base: boolean; labels: boolean }>;
  // How many stations the map's source was last given.
  stationsGivenRef: RefObject<number>;
}

function listenForClicks(map: maplibregl.Map, latest: RefObject<MapInputs>) {
  map.on('click', LAYERS.clusters, (event: MapLayerMouseEvent) => {
    const cluster = event.features?.[0];
    if (!cluster || cluster.geometry.type !== 'Point') return;
    const center = cluster.geometry.coordinates as [number, number];
    const source = map.getSource(SOURCES.stations) as GeoJSONSource | undefined;
    source
      ?.getClusterExpansionZoom(cluster.properties.cluster_id as number)
      .then((zoom) => map.easeTo({ center, zoom }))
      .catch(() => {});
  });
  map.on('click', LAYERS.points, (event: MapLayerMouseEvent) => {
    const id = event.features?.[0]?.properties.stationNumber;
    if (typeof id === 'string') latest.current.onActivate(id);
  });
  const cursor = (value: string) => () => (map.getCanvas().style.cursor = value);
  map.on('mouseenter', LAYERS.clusters, cursor('pointer'));
  map.on('mouseenter', LAYERS.points, cursor('crosshair'));
  map.on('mouseleave', LAYERS.clusters, cursor(''));
  map.on('mouseleave', LAYERS.points, cursor(''));
}

export function useStationMapInstance(
  container: RefObject<HTMLDivElement | null>,
  theme: Theme,
  inputs: MapInputs,
  onMovedByHand: () => void,
): MapHandles {
  const mapRef = useRef<maplibregl.Map | null>(null);
  const shownStyleRef = useRef({ theme, base: false, labels: false });
  const countsRef = useRef<ClusterCountMarkers | null>(null);
  const latest = useRef(inputs);
  const stationsGivenRef = useRef(0);
  useLayoutEffect(() => {
    latest.current = inputs;
  });

  useEffect(() => {
    pointAtOwnWorker();
    const map = createMap(container.current!, theme);
    if (map === null) return;
    mapRef.current = map;
    // The page draws counts only once the base style is known to be missing or without glyphs.
    countsRef.current = new ClusterCountMarkers(map);
    map.addControl(new maplibregl.NavigationControl({ showCompass: false }), 'top-left');
    const reportCount = () => latest.current.onVisibleCountChange(countInView(map, latest.current.areaStations));
    const setUp = () => {
      if (!map.getSource(SOURCES.stations)) stationsGivenRef.current = latest.current.features.features.length;
      addOwnLayers(map, {
        overlayShown: overlayStored(),
        labels: shownStyleRef.current.labels,
        boundaryData: latest.current.boundaryData as never,
        stationData: latest.current.features as never,
      });
      map.resize();
      reportCount();
    };
    markFirstStationsDrawn(map, () => stationsGivenRef.current > 0);
    map.on('load', setUp);
    map.on('style.load', setUp);
    if (map.isStyleLoaded()) setUp();
    map.on('error', (event: maplibregl.ErrorEvent) => console.error('MapLibre error', event.error));
    listenForClicks(map, latest);
    map.on('moveend', (event: maplibregl.MapLibreEvent<unknown>) => {
      reportCount();
      // Only a move of the user's hand carries the input event; eased moves carry none.
      if ((event as { originalEvent?: unknown }).originalEvent) onMovedByHand();
    });
    return () => {
      countsRef.current?.clear();
      countsRef.current = null;
      map.remove();
      mapRef.current = null;
    };
    // The map is made once; the theme is followed by useBaseStyle.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  return { mapRef, countsRef, shownStyleRef, stationsGivenRef };
}
