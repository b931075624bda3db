// The map's own sources and layers, added over whatever base style is loaded.
import type {
  ExpressionSpecification,
  GeoJSONSourceSpecification,
  LayerSpecification,
  Map as MapLibreMap,
} from 'maplibre-gl';
import { HYDROGRAPHY_ATTRIBUTION, HYDROGRAPHY_TILES } from './mapServices.ts';

export const SOURCES = {
  hydrography: 'nhn-hydrography',
  boundary: 'watershed-boundary',
  stations: 'stations',
} as const;

export const LAYERS = {
  hydrography: 'nhn-hydrography',
  boundaryFill: 'watershed-fill',
  boundaryOutline: 'watershed-outline',
  clusters: 'station-clusters',
  clusterCount: 'station-cluster-count',
  points: 'station-points',
} as const;

type Data = GeoJSONSourceSpecification['data'];

const isOne = (property: string): ExpressionSpecification => ['==', ['get', property], 1];
const sum = (property: string): ExpressionSpecification => ['coalesce', ['get', property], 0];
const inWatershedCluster: ExpressionSpecification = ['>', sum('watershed_sum'), 0];
const dimmedCluster: ExpressionSpecification = ['>', sum('dimmed_sum'), 0];

export const clusterPaint = {
  'circle-color': [
    'case',
    inWatershedCluster,
    '#c45c4a',
    ['step', ['get', 'point_count'], '#315e72', 100, '#284e64', 750, '#1c3c50'],
  ],
  'circle-radius': ['step', ['get', 'point_count'], 19, 100, 25, 750, 31],
  'circle-stroke-width': ['case', inWatershedCluster, 2.25, 1.5],
  'circle-stroke-color': ['case', inWatershedCluster, '#f0d2cc', '#8db4c5'],
  'circle-opacity': ['case', inWatershedCluster, 0.95, dimmedCluster, 0.28, 0.92],
} as const satisfies Record<string, ExpressionSpecification>;

export const pointPaint = {
  'circle-radius': [
    'case',
    isOne('active'), 10,
    isOne('inWatershed'), 9,
    isOne('selected'), 8,
    isOne('dimmed'), 4.5,
    6,
  ],
  'circle-color': [
    'case',
    isOne('active'), '#f0a34a',
    isOne('inWatershed'), '#d94e40',
    isOne('realTime'), '#51a37d',
    '#608597',
  ],
  'circle-stroke-width': ['case', isOne('inWatershed'), 2.75, isOne('selected'), 2.5, 1.5],
  'circle-stroke-color': ['case', isOne('inWatershed'), '#fff4f1', '#f2f7f9'],
  'circle-opacity': ['case', isOne('dimmed'), 0.28, 0.95],
} as const satisfies Record<string, ExpressionSpecification>;

const sortKey: ExpressionSpecification = [
  '+',
  ['*', 10, ['coalesce', ['get', 'inWatershed'], 0]],
  ['coalesce', ['get', 'active'], 0],
];

export const COUNT_FONT = 'Open Sans Semibold';

const clusterCountLayer: LayerSpecification = {
  id: LAYERS.clusterCount,
  type: 'symbol',
  source: SOURCES.stations,
  filter: ['has', 'point_count'],
  layout: {
    'text-field': ['get', 'point_count_abbreviated'],
    'text-font': [COUNT_FONT],
    'text-size': 12,
    'text-allow-overlap': true,
  },
  paint: {
    'text-color': '#eaf3f6',
    'text-opacity': ['case', ['all', dimmedCluster, ['!', inWatershedCluster]], 0.45, 1],
  },
};

export interface LayerInputs {
  overlayShown: boolean;
  // Cluster counts drawn by the style's glyphs; else the page draws them (ClusterCountMarkers).
  labels: boolean;
  boundaryData: Data;
  stationData: Data;
}

export function removeCountLabels(map: MapLibreMap) {
  if (map.getLayer(LAYERS.clusterCount)) map.removeLayer(LAYERS.clusterCount);
}

// Adds what the current style lacks; a style change drops all of it, so this runs again then.
// A source already there keeps its data: the map's effects keep it current, and sending the same
// 10,000 stations to the worker again would cluster and draw them all once more.
export function addOwnLayers(map: MapLibreMap, inputs: LayerInputs) {
  if (!map.getSource(SOURCES.hydrography)) {
    map.addSource(SOURCES.hydrography, {
      type: 'raster',
      tiles: [HYDROGRAPHY_TILES],
      tileSize: 256,
      maxzoom: 15,
      attribution: HYDROGRAPHY_ATTRIBUTION,
    });
    map.addLayer({
      id: LAYERS.hydrography,
      type: 'raster',
      source: SOURCES.hydrography,
      paint: { 'raster-opacity': 0.85 },
      layout: { visibility: inputs.overlayShown ? 'visible' : 'none' },
    });
  }
  if (!map.getSource(SOURCES.boundary)) {
    map.addSource(SOURCES.boundary, { type: 'geojson', data: inputs.boundaryData });
    map.addLayer({
      id: LAYERS.boundaryFill,
      type: 'fill',
      source: SOURCES.boundary,
      paint: { 'fill-color': '#2e718d', 'fill-opacity': 0.14 },
    });
    map.addLayer({
      id: LAYERS.boundaryOutline,
      type: 'line',
      source: SOURCES.boundary,
      paint: { 'line-color': '#d94e40', 'line-width': 2.25, 'line-opacity': 0.92 },
    });
  }
  if (map.getSource(SOURCES.stations)) return;
  map.addSource(SOURCES.stations, {
    type: 'geojson',
    data: inputs.stationData,
    cluster: true,
    clusterRadius: 42,
    clusterMaxZoom: 10,
    clusterProperties: {
      watershed_sum: ['+', ['get', 'inWatershed']],
      dimmed_sum: ['+', ['get', 'dimmed']],
    },
  });
  map.addLayer({
    id: LAYERS.clusters,
    type: 'circle',
    source: SOURCES.stations,
    filter: ['has', 'point_count'],
    paint: clusterPaint,
  });
  if (inputs.labels) map.addLayer(clusterCountLayer);
  map.addLayer({
    id: LAYERS.points,
    type: 'circle',
    source: SOURCES.stations,
    filter: ['!', ['has', 'point_count']],
    layout: { 'circle-sort-key': sortKey },
    paint: pointPaint,
  });
}
