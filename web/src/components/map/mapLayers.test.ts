import type { Map as MapLibreMap } from 'maplibre-gl';
import { describe, expect, it } from 'vitest';
import { addOwnLayers, LAYERS, SOURCES } from './mapLayers.ts';

// A map that holds sources and layers by id, and counts the data each source is given.
function fakeMap() {
  const sources = new Map<string, { data: unknown; setData: (data: unknown) => void; sent: number }>();
  const layers: string[] = [];
  const map = {
    getSource: (id: string) => sources.get(id),
    addSource: (id: string, added: { data?: unknown }) => {
      const source = {
        data: added.data,
        sent: 0,
        setData(data: unknown) {
          source.data = data;
          source.sent++;
        },
      };
      sources.set(id, source);
    },
    addLayer: (layer: { id: string }) => layers.push(layer.id),
  };
  return { map: map as unknown as MapLibreMap, sources, layers };
}

const stationData = { type: 'FeatureCollection' as const, features: [] };
const boundaryData = { type: 'FeatureCollection' as const, features: [] };

describe('addOwnLayers', () => {
  it.each([
    { labels: true, counted: true },
    { labels: false, counted: false },
  ])('adds every source and layer to a bare style (labels $labels)', ({ labels, counted }) => {
    const { map, sources, layers } = fakeMap();
    addOwnLayers(map, { overlayShown: false, labels, boundaryData, stationData });
    expect([...sources.keys()].sort()).toEqual(Object.values(SOURCES).sort());
    expect(sources.get(SOURCES.stations)?.data).toBe(stationData);
    expect(sources.get(SOURCES.boundary)?.data).toBe(boundaryData);
    expect(layers.includes(LAYERS.clusterCount)).toBe(counted);
    expect(layers.filter((id) => id !== LAYERS.clusterCount)).toEqual([
      LAYERS.hydrography,
      LAYERS.boundaryFill,
      LAYERS.boundaryOutline,
      LAYERS.clusters,
      LAYERS.points,
    ]);
  });

  it('leaves a style that has its sources as it is, sending no data again', () => {
    const { map, sources, layers } = fakeMap();
    addOwnLayers(map, { overlayShown: false, labels: true, boundaryData, stationData });
    const before = layers.length;
    addOwnLayers(map, {
      overlayShown: true,
      labels: true,
      boundaryData: { ...boundaryData },
      stationData: { ...stationData },
    });
    expect(layers).toHaveLength(before);
    expect([...sources.values()].map((source) => source.sent)).toEqual([0, 0, 0]);
    expect(sources.get(SOURCES.stations)?.data).toBe(stationData);
  });
});
