// Cluster counts as page text over the map, for when the base map's glyphs cannot be had (the
// plain background has none, and an unreachable glyph host draws circles without numbers). Only
// the clusters of the loaded tiles get a marker; a marker is kept while its cluster lasts.
import * as maplibregl from 'maplibre-gl';
import { SOURCES } from './mapLayers.ts';

export class ClusterCountMarkers {
  private readonly markers = new Map<number, maplibregl.Marker>();
  private shown = false;
  private readonly update = () => this.draw();

  constructor(private readonly map: maplibregl.Map) {}

  show(on: boolean) {
    if (on === this.shown) return;
    this.shown = on;
    if (on) {
      this.map.on('render', this.update);
      this.draw();
    } else {
      this.map.off('render', this.update);
      this.clear();
    }
  }

  private draw() {
    if (!this.map.getSource(SOURCES.stations) || !this.map.isSourceLoaded(SOURCES.stations)) return;
    const seen = new Set<number>();
    for (const feature of this.map.querySourceFeatures(SOURCES.stations, { filter: ['has', 'point_count'] })) {
      const id = feature.properties.cluster_id as number;
      if (seen.has(id) || feature.geometry.type !== 'Point') continue;
      seen.add(id);
      if (!this.markers.has(id)) this.markers.set(id, this.marker(feature));
    }
    for (const [id, marker] of this.markers) {
      if (seen.has(id)) continue;
      marker.remove();
      this.markers.delete(id);
    }
  }

  private marker(feature: { properties: Record<string, unknown>; geometry: unknown }) {
    const element = document.createElement('div');
    element.className = 'map-cluster-count';
    element.textContent = String(feature.properties.point_count_abbreviated);
    const dimmed = Number(feature.properties.dimmed_sum) > 0 && !(Number(feature.properties.watershed_sum) > 0);
    if (dimmed) element.dataset.dimmed = 'true';
    const [longitude, latitude] = (feature.geometry as { coordinates: number[] }).coordinates;
    return new maplibregl.Marker({ element })
      .setLngLat([longitude!, latitude!])
      .addTo(this.map);
  }

  clear() {
    for (const marker of this.markers.values()) marker.remove();
    this.markers.clear();
  }
}
