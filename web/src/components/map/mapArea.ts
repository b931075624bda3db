// The map-area search's rectangle and the station features the map draws.
import type { Station } from '../../lib/types.ts';

export interface MapArea {
  west: number;
  south: number;
  east: number;
  north: number;
}

// Inclusive bounds; west above east is an area across the antimeridian.
export function inMapArea(station: Pick<Station, 'longitude' | 'latitude'>, area: MapArea): boolean {
  const { longitude: x, latitude: y } = station;
  if (y < area.south || y > area.north) return false;
  return area.west <= area.east ? x >= area.west && x <= area.east : x >= area.west || x <= area.east;
}

export interface StationFeatureInputs {
  activeStationId: string | null;
  selectedIds: ReadonlySet<string>;
  insideIds: ReadonlySet<string>;
  boundaryLoaded: boolean;
}

const flag = (value: boolean) => (value ? 1 : 0);

export function stationFeatures(stations: Station[], inputs: StationFeatureInputs) {
  return {
    type: 'FeatureCollection' as const,
    features: stations.map((station) => {
      const inside = inputs.insideIds.has(station.stationNumber);
      return {
        type: 'Feature' as const,
        geometry: { type: 'Point' as const, coordinates: [station.longitude, station.latitude] },
        properties: {
          stationNumber: station.stationNumber,
          active: flag(station.stationNumber === inputs.activeStationId),
          selected: flag(inputs.selectedIds.has(station.stationNumber)),
          realTime: flag(station.realTime),
          inWatershed: flag(inside),
          dimmed: flag(inputs.boundaryLoaded && !inside),
        },
      };
    }),
  };
}

export type StationFeatures = ReturnType<typeof stationFeatures>;

// The part of the world the map shows, as an area to search.
export function shownArea(map: { getBounds(): { getWest(): number; getSouth(): number; getEast(): number; getNorth(): number } }): MapArea {
  const bounds = map.getBounds();
  return { west: bounds.getWest(), south: bounds.getSouth(), east: bounds.getEast(), north: bounds.getNorth() };
}
