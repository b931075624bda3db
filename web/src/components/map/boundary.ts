// The watershed scope's pure rules: whether a station lies inside the boundary, and the texts
// the scope shows.
import { countText } from '../../lib/counts.ts';
import { CommandError } from '../../lib/errors.ts';
import type { Station, WatershedBoundary } from '../../lib/types.ts';

type Position = number[];
type Ring = Position[];
type PolygonCoordinates = Ring[];

interface Geometry {
  type?: unknown;
  coordinates?: unknown;
  geometries?: unknown;
}

const EPSILON = 2.220446049250313e-16;

// The even-odd rule; the epsilon keeps a horizontal edge from dividing by zero.
export function pointInRing(x: number, y: number, ring: Ring): boolean {
  let inside = false;
  for (let i = 0, j = ring.length - 1; i < ring.length; j = i++) {
    const a = ring[i]!;
    const b = ring[j]!;
    if (a.length < 2 || b.length < 2) continue;
    const xi = a[0]!, yi = a[1]!;
    const xj = b[0]!, yj = b[1]!;
    if (yi > y !== yj > y && x < xi + ((xj - xi) * (y - yi)) / (yj - yi + EPSILON)) inside = !inside;
  }
  return inside;
}

function pointInPolygon(x: number, y: number, rings: PolygonCoordinates): boolean {
  const [outer, ...holes] = rings;
  if (outer === undefined || !pointInRing(x, y, outer)) return false;
  return !holes.some((hole) => pointInRing(x, y, hole));
}

function polygonsOf(geometry: Geometry | null | undefined, nested = false): PolygonCoordinates[] {
  if (geometry === null || typeof geometry !== 'object') return [];
  if (!Array.isArray(geometry.coordinates) && geometry.type !== 'GeometryCollection') return [];
  switch (geometry.type) {
    case 'Polygon':
      return [geometry.coordinates as PolygonCoordinates];
    case 'MultiPolygon':
      return geometry.coordinates as PolygonCoordinates[];
    case 'GeometryCollection':
      // One level deep: a collection inside a collection is not searched.
      if (nested || !Array.isArray(geometry.geometries)) return [];
      return (geometry.geometries as Geometry[]).flatMap((member) => polygonsOf(member, true));
    default:
      return [];
  }
}

// Every polygon of the boundary once, so membership over many stations walks plain arrays.
export function boundaryPolygons(geojson: WatershedBoundary['geojson']): PolygonCoordinates[] {
  const features = Array.isArray(geojson.features) ? geojson.features : [];
  return features.flatMap((feature) =>
    polygonsOf((feature as { geometry?: Geometry | null } | null)?.geometry),
  );
}

export function stationInBoundary(station: Pick<Station, 'longitude' | 'latitude'>, polygons: PolygonCoordinates[]) {
  return polygons.some((rings) => pointInPolygon(station.longitude, station.latitude, rings));
}

export function watershedLabel(boundary: WatershedBoundary, insideCount: number): string {
  return `${boundary.name} · ${countText(insideCount, 'gauge')}`;
}

// What a load tells beside the boundary (a part of the file left out, or read otherwise than it
// says): the back end lists these plain sentences under `warnings` only when there are any.
export function boundaryWarnings(answer: WatershedBoundary): string[] {
  const warnings = (answer as { warnings?: unknown }).warnings;
  return Array.isArray(warnings) ? warnings.filter(nonBlank) : [];
}

function nonBlank(value: unknown): value is string {
  return typeof value === 'string' && value.trim() !== '';
}

export const BOUNDARY_FALLBACK_TEXT = 'Could not load the watershed boundary.';

// The command client's error carries the back end's rejection, which these rules read.
export function boundaryErrorText(rejection: unknown): string {
  const failure = rejection instanceof CommandError ? rejection.failure : rejection;
  if (nonBlank(failure)) return failure;
  if (failure instanceof Error && nonBlank(failure.message)) return failure.message;
  if (typeof failure === 'object' && failure !== null) {
    const record = failure as { message?: unknown; error?: unknown };
    if (nonBlank(record.message)) return record.message;
    if (nonBlank(record.error)) return record.error;
  }
  try {
    const text = JSON.stringify(failure);
    if (text !== undefined && text !== '{}' && text !== 'null') return text;
  } catch {
    // A value that cannot be written out falls through to the fixed text.
  }
  return BOUNDARY_FALLBACK_TEXT;
}
