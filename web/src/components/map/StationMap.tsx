// The map view of the workspace: the domain's stations clustered over a themed base map, the
// search palette in its corner, the map-area search and the watershed scope.
import { MapPinIcon } from '@hugeicons/core-free-icons';
import * as maplibregl from 'maplibre-gl';
import type { GeoJSONSource, MapLayerMouseEvent } from 'maplibre-gl';
import 'maplibre-gl/dist/maplibre-gl.css';
import workerUrl from 'maplibre-gl/dist/maplibre-gl-worker.mjs?url';
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { readStorage, StorageKeys, writeStorage } from '../../lib/storage.ts';
import type { Domain, StationFilters, Theme } from '../../lib/pageTypes.ts';
import type { Station } from '../../lib/types.ts';
import { StationSearch } from '../search/StationSearch.tsx';
import { Button } from '../ui/button.tsx';
import { Icon } from '../ui/icon.tsx';
import { boundaryPolygons, stationInBoundary, watershedLabel } from './boundary.ts';
import { inMapArea, stationFeatures, type MapArea } from './mapArea.ts';
import { ClusterCountMarkers } from './clusterCounts.ts';
import { addOwnLayers, COUNT_FONT, LAYERS, removeCountLabels, SOURCES } from './mapLayers.ts';
import { fetchBaseStyle, glyphsReachable, plainStyle } from './mapServices.ts';
import { MapLegend } from './MapLegend.tsx';
import { coveringPanelPadding, paddingOffset, underPanel, watchCoveringPanels } from './panelPadding.ts';
import { useWatershedScope } from './useWatershedScope.ts';
import './map.css';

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

const overlayStored = () => readStorage(StorageKeys.nhnOverlay) === '1';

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

function countInView(map: maplibregl.Map, stations: Station[]): number {
  const bounds = map.getBounds();
  let count = 0;
  for (const station of stations) if (bounds.contains([station.longitude, station.latitude])) count++;
  return count;
}

export function StationMap(props: StationMapProps) {
  const { domain, theme, stations, activeStationId, focusNonce, onActivate, onVisibleCountChange } = props;
  const container = useRef<HTMLDivElement>(null);
  const fileInput = useRef<HTMLInputElement>(null);
  const mapRef = useRef<maplibregl.Map | null>(null);
  const [mapArea, setMapArea] = useState<MapArea | null>(null);
  const [areaButtonShown, setAreaButtonShown] = useState(false);
  const [overlayShown, setOverlayShown] = useState(overlayStored);
  const [baseMapMissing, setBaseMapMissing] = useState(false);
  // Which style the map shows: the plain background of a theme, or the theme's base style; and
  // whether its glyphs draw the cluster counts.
  const shownStyle = useRef({ theme, base: false, labels: false });
  const counts = useRef<ClusterCountMarkers | null>(null);

  const onBoundaryLoaded = useCallback(() => {
    setMapArea(null);
    setAreaButtonShown(false);
  }, []);
  const openFileInput = useCallback(() => fileInput.current?.click(), []);
  const scope = useWatershedScope(onBoundaryLoaded, openFileInput, domain);
  const { boundary } = scope;

  // A domain switch clears both scopes; the palette below is keyed by domain.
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
  const selected = useMemo(() => new Set(props.selectedIds), [props.selectedIds]);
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
  const boundaryData = boundary?.geojson ?? EMPTY_COLLECTION;

  // The map's handlers read the latest values through this, never stale closures.
  const latest = useRef({ features, boundaryData, areaStations, onActivate, onVisibleCountChange });
  // How many stations the map's source was last given.
  const stationsGiven = useRef(0);
  useLayoutEffect(() => {
    latest.current = { features, boundaryData, areaStations, onActivate, onVisibleCountChange };
  });

  useEffect(() => {
    pointAtOwnWorker();
    const map = createMap(container.current!, theme);
    if (map === null) return;
    mapRef.current = map;
    // The page draws counts only once the base style is known to be missing or without glyphs.
    counts.current = new ClusterCountMarkers(map);
    map.addControl(new maplibregl.NavigationControl({ showCompass: false }), 'top-left');
    const reportCount = () =>
      latest.current.onVisibleCountChange(countInView(map, latest.current.areaStations));
    const setUp = () => {
      if (!map.getSource(SOURCES.stations)) stationsGiven.current = latest.current.features.features.length;
      addOwnLayers(map, {
        overlayShown: overlayStored(),
        labels: shownStyle.current.labels,
        boundaryData: latest.current.boundaryData as never,
        stationData: latest.current.features as never,
      });
      map.resize();
      reportCount();
    };
    markFirstStationsDrawn(map, () => stationsGiven.current > 0);
    map.on('load', setUp);
    map.on('style.load', setUp);
    if (map.isStyleLoaded()) setUp();
    map.on('error', (event: maplibregl.ErrorEvent) => console.error('MapLibre error', event.error));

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
    map.on('moveend', (event: maplibregl.MapLibreEvent<unknown>) => {
      reportCount();
      // Only a move of the user's hand carries the input event; eased moves carry none.
      if ((event as { originalEvent?: unknown }).originalEvent) setAreaButtonShown(true);
    });
    return () => {
      counts.current?.clear();
      counts.current = null;
      map.remove();
      mapRef.current = null;
    };
    // The map is made once; the theme is followed below.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  // The theme's base style replaces the background when it arrives; without it the stations stay
  // on the plain background of the theme, and the corner says so.
  useEffect(() => {
    const map = mapRef.current;
    if (!map) return;
    const abort = new AbortController();
    const show = (style: maplibregl.StyleSpecification, base: boolean) => {
      shownStyle.current = { theme, base, labels: base };
      counts.current?.show(!base);
      map.setStyle(style, { diff: false });
    };
    fetchBaseStyle(theme, abort.signal).then(
      (style) => {
        if (abort.signal.aborted) return;
        show(style, true);
        setBaseMapMissing(false);
        // Without its glyphs the style would draw the circles bare: the page draws the counts.
        void glyphsReachable(style, COUNT_FONT, abort.signal).then((reachable) => {
          if (reachable || abort.signal.aborted) return;
          shownStyle.current.labels = false;
          removeCountLabels(map);
          counts.current?.show(true);
        });
      },
      (error: unknown) => {
        if (abort.signal.aborted) return;
        console.error('MapLibre error', error);
        const shown = shownStyle.current;
        if (shown.base || shown.theme !== theme) show(plainStyle(theme), false);
        counts.current?.show(true);
        setBaseMapMissing(true);
      },
    );
    return () => abort.abort();
  }, [theme]);

  // Before the style has its sources, the layer set-up takes the latest data instead.
  useEffect(() => {
    const map = mapRef.current;
    const source = map?.getSource(SOURCES.stations) as GeoJSONSource | undefined;
    if (!map || !source) return;
    stationsGiven.current = features.features.length;
    source.setData(features as never);
    onVisibleCountChange(countInView(map, areaStations));
  }, [features, areaStations, onVisibleCountChange]);

  useEffect(() => {
    const source = mapRef.current?.getSource(SOURCES.boundary) as GeoJSONSource | undefined;
    source?.setData(boundaryData as never);
  }, [boundaryData]);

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
  }, [boundary]);

  useEffect(() => {
    const map = mapRef.current;
    const station = stations.find((candidate) => candidate.stationNumber === activeStationId);
    const element = container.current;
    if (!map || !station || !element) return;
    const place: [number, number] = [station.longitude, station.latitude];
    // The station's place on the canvas, for whoever checks it lies clear of the panels.
    // A panel that changed during an eased move is looked at again when the move ends, once.
    let recheck = false;
    const covered = () => {
      const point = map.project(place);
      return underPanel(element, point.x, point.y);
    };
    const report = (event: maplibregl.MapLibreEvent<unknown>) => {
      const point = map.project(place);
      element.dataset.activeX = String(Math.round(point.x));
      element.dataset.activeY = String(Math.round(point.y));
      const byHand = (event as { originalEvent?: unknown }).originalEvent !== undefined;
      if (recheck && !byHand && covered()) ease(map.getZoom());
      recheck = false;
    };
    const ease = (zoom: number) =>
      map.easeTo({ center: place, zoom, duration: 700, offset: paddingOffset(coveringPanelPadding(map.getContainer())) });
    map.resize();
    // The detail panel opens with the activation: the station lands in the part it leaves clear.
    ease(Math.max(map.getZoom(), 9));
    map.on('moveend', report);
    // A panel that opens or grows later moves the station out from under it.
    const shell = element.closest('.app-shell') ?? document.body;
    const stop = watchCoveringPanels(shell as HTMLElement, () => {
      if (map.isMoving()) recheck = true;
      else if (covered()) ease(map.getZoom());
    });
    return () => {
      stop();
      map.off('moveend', report);
      delete element.dataset.activeX;
      delete element.dataset.activeY;
    };
  }, [activeStationId, focusNonce, stations]);

  const toggleOverlay = (shown: boolean) => {
    setOverlayShown(shown);
    const map = mapRef.current;
    if (!map?.getLayer(LAYERS.hydrography)) return;
    map.setLayoutProperty(LAYERS.hydrography, 'visibility', shown ? 'visible' : 'none');
    writeStorage(StorageKeys.nhnOverlay, shown ? '1' : '0');
  };

  const searchMapArea = () => {
    const map = mapRef.current;
    if (!map) return;
    const bounds = map.getBounds();
    scope.clear();
    setMapArea({ west: bounds.getWest(), south: bounds.getSouth(), east: bounds.getEast(), north: bounds.getNorth() });
    setAreaButtonShown(false);
  };

  const desktop = scope.desktop;
  const onDragOver = (event: React.DragEvent) => {
    if (desktop || !event.dataTransfer.types.includes('Files')) return;
    event.preventDefault();
    event.dataTransfer.dropEffect = 'copy';
    scope.setDropActive(true);
  };
  const onDragLeave = (event: React.DragEvent) => {
    const into = event.relatedTarget;
    if (into instanceof Node && event.currentTarget.contains(into)) return;
    scope.setDropActive(false);
  };
  const onDrop = (event: React.DragEvent) => {
    if (desktop || event.dataTransfer.files.length === 0) return;
    event.preventDefault();
    scope.setDropActive(false);
    scope.loadFiles([...event.dataTransfer.files]);
  };

  const addAll = props.onAddManySelected;
  const searchStations = boundary === null ? areaStations : insideStations;
  const name = domain === 'hydrometric' ? 'Hydrometric' : 'Meteorological';

  return (
    <section
      className="map-region"
      data-drop-active={scope.dropActive ? 'true' : 'false'}
      aria-label={`${name} station map`}
      onDragEnter={onDragOver}
      onDragOver={onDragOver}
      onDragLeave={onDragLeave}
      onDrop={onDrop}
    >
      <input
        ref={fileInput}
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
          scope.loadFiles(files);
        }}
      />
      <div ref={container} className="map-canvas" />
      {scope.dropActive && (
        <div role="status" className="map-drop-hint">
          Drop watershed boundary
        </div>
      )}
      <StationSearch
        key={domain}
        domain={domain}
        stations={searchStations}
        filters={props.filters}
        selectedIds={selected}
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
        onAddAllWatershed={
          addAll && (() => addAll(insideStations.map((station) => station.stationNumber)))
        }
        onClearMapArea={() => setMapArea(null)}
        onUseWatershed={scope.choose}
        onClearWatershed={scope.clear}
      />
      {scope.error !== null && (
        <div role="alert" className="map-watershed-error">
          <span>{scope.error}</span>
          <Button variant="ghost" size="sm" onClick={scope.dismissError}>
            Dismiss
          </Button>
        </div>
      )}
      {areaButtonShown && (
        <Button variant="outline" size="sm" className="map-area-search-button" onClick={searchMapArea}>
          <Icon icon={MapPinIcon} size={14} />
          {mapArea === null ? 'Search this map area' : 'Update search area'}
        </Button>
      )}
      {baseMapMissing && (
        <div role="status" className="map-base-unavailable">
          Base map unavailable
        </div>
      )}
      <MapLegend
        domain={domain}
        boundaryLoaded={boundary !== null}
        overlayShown={overlayShown}
        onOverlayChange={toggleOverlay}
      />
    </section>
  );
}
