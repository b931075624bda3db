// Boundary files that the user drops on the map or chooses, read by the page itself: GeoJSON,
// a zipped shapefile, or a .shp with its companions.
import { unzip } from 'but-unzip';
import shp from 'shpjs';
import { pickBoundaryFile, boundaryFileRank } from '../boundaryFiles.ts';
import type { WatershedBoundary } from '../types.ts';

export const NO_FILE = 'No boundary file was provided.';
export const UNSUPPORTED =
  'Unsupported boundary format. Use GeoJSON, a .shp (with companions in the same folder), a zipped Shapefile, or GeoPackage.';
export const GEOPACKAGE_ON_DESKTOP =
  'GeoPackage boundaries open in the Veltrane desktop app. Drop GeoJSON or a zipped Shapefile, or use the desktop file picker.';
export const NOT_GEOJSON = 'Could not read that file as GeoJSON.';
export const NO_POLYGONS = 'No polygon features were found in the uploaded boundary.';
export const BAD_ZIP = 'Could not read that zipped Shapefile. Include the .shp, .shx, .dbf, and .prj.';
export const SHP_NEEDS_DBF = 'Drop the .shp together with its .dbf, or use a zipped Shapefile.';
export const BAD_SHP = 'Could not read that Shapefile. Drop the .shp with its .dbf.';
export const NO_EXTENT = 'Could not determine the boundary extent.';
export const PROJECTED =
  'Boundary coordinates are outside the range of longitude and latitude (-180 to 180, -90 to 90) and may be projected. Export the watershed in WGS84 / EPSG:4326 (longitude and latitude).';

type Json = Record<string, unknown>;
interface Feature {
  type: 'Feature';
  geometry: Json;
  properties: Json | null;
}
interface Collection {
  type: 'FeatureCollection';
  features: unknown[];
}

const isObject = (value: unknown): value is Json =>
  typeof value === 'object' && value !== null && !Array.isArray(value);
const isCollection = (value: unknown): value is Collection =>
  isObject(value) && value.type === 'FeatureCollection' && Array.isArray(value.features);
const ending = (name: string) => {
  const dot = name.lastIndexOf('.');
  return dot < 0 ? '' : name.slice(dot).toLowerCase();
};
const POLYGONS = new Set(['Polygon', 'MultiPolygon']);
const DROPPED = new Set(['Point', 'MultiPoint', 'LineString', 'MultiLineString']);

function polygonFeatures(value: unknown): Feature[] {
  if (!isObject(value) || !isObject(value.geometry)) return [];
  const geometry = value.geometry;
  const properties = isObject(value.properties) ? value.properties : null;
  const type = String(geometry.type);
  if (POLYGONS.has(type)) return [{ type: 'Feature', geometry, properties }];
  if (type === 'GeometryCollection') {
    const members = Array.isArray(geometry.geometries) ? geometry.geometries : [];
    return members
      .filter((member): member is Json => isObject(member) && POLYGONS.has(String(member.type)))
      .map((member) => ({ type: 'Feature', geometry: member, properties }));
  }
  if (DROPPED.has(type)) return [];
  throw new Error(`Unsupported boundary geometry type ${type}.`);
}

function extent(features: Feature[]): [number, number, number, number] {
  const box = [Infinity, Infinity, -Infinity, -Infinity] as [number, number, number, number];
  const visit = (value: unknown) => {
    if (!Array.isArray(value)) return;
    const [x, y] = value as unknown[];
    if (typeof x === 'number' && typeof y === 'number' && Number.isFinite(x) && Number.isFinite(y)) {
      box[0] = Math.min(box[0], x);
      box[1] = Math.min(box[1], y);
      box[2] = Math.max(box[2], x);
      box[3] = Math.max(box[3], y);
    } else value.forEach(visit);
  };
  for (const { geometry } of features) {
    if (geometry.type === 'GeometryCollection') continue;
    visit(geometry.coordinates);
  }
  if (box[0] === Infinity) throw new Error(NO_EXTENT);
  return box;
}

function boundaryName(features: Feature[], fileName: string): string {
  for (const { properties } of features) {
    const key = Object.keys(properties ?? {}).find((k) => k.toLowerCase() === 'name');
    const value = key === undefined ? undefined : properties?.[key];
    if (typeof value === 'string' && value.trim() !== '') return value.trim();
  }
  const last = fileName.slice(Math.max(fileName.lastIndexOf('/'), fileName.lastIndexOf('\\')) + 1);
  const dot = last.lastIndexOf('.');
  const stem = (dot > 0 ? last.slice(0, dot) : last).trim();
  return stem === '' ? 'Watershed boundary' : stem;
}

export function boundaryFromCollection(collection: Collection, fileName: string, sourceFormat: string): WatershedBoundary {
  const features = collection.features.flatMap(polygonFeatures);
  if (features.length === 0) throw new Error(NO_POLYGONS);
  const bbox = extent(features);
  const [minX, minY, maxX, maxY] = bbox;
  const geographic =
    minX >= -180 && maxX <= 180 && minY >= -90 && maxY <= 90 && Math.abs(maxX - minX) <= 360 && Math.abs(maxY - minY) <= 180;
  if (!geographic) throw new Error(PROJECTED);
  return {
    name: boundaryName(features, fileName),
    sourceFormat,
    featureCount: features.length,
    geojson: { type: 'FeatureCollection', features },
    bbox,
  };
}

export function geojsonCollection(text: string): Collection {
  let value: unknown;
  try {
    value = JSON.parse(text.replace(/^\uFEFF/, ''));
  } catch {
    throw new Error(NOT_GEOJSON);
  }
  if (isCollection(value)) return value;
  if (!isObject(value)) throw new Error(NOT_GEOJSON);
  if (value.type === 'Feature') return { type: 'FeatureCollection', features: [value] };
  if (POLYGONS.has(String(value.type)) || value.type === 'GeometryCollection') {
    return { type: 'FeatureCollection', features: [{ type: 'Feature', geometry: value, properties: null }] };
  }
  throw new Error(NO_POLYGONS);
}

const readerMessage = (failure: unknown) => (failure instanceof Error && failure.message !== '' ? failure.message : null);

async function zipBoundary(file: File): Promise<WatershedBoundary> {
  const members = new Map<string, Uint8Array>();
  try {
    for (const item of unzip(new Uint8Array(await file.arrayBuffer()))) {
      if (item.filename.split('/').includes('__MACOSX') || item.filename.endsWith('/')) continue;
      members.set(item.filename, await item.read());
    }
  } catch (failure) {
    throw new Error(readerMessage(failure) ?? BAD_ZIP);
  }
  const text = (bytes: Uint8Array | undefined) => (bytes ? new TextDecoder().decode(bytes) : undefined);
  const layers: (() => Promise<Collection | null>)[] = [];
  for (const [name, bytes] of members) {
    const stem = name.slice(0, name.length - ending(name).length);
    const companion = (suffix: string) =>
      [...members.entries()].find(([other]) => other.toLowerCase() === `${stem}${suffix}`.toLowerCase())?.[1];
    if (ending(name) === '.shp') {
      layers.push(() => shp({ shp: bytes, dbf: companion('.dbf'), cpg: text(companion('.cpg')), prj: text(companion('.prj')) }));
    } else if (ending(name) === '.json') {
      layers.push(async () => {
        try {
          const value: unknown = JSON.parse(text(bytes) ?? '');
          return isCollection(value) ? value : null;
        } catch {
          return null;
        }
      });
    }
  }
  if (layers.length === 0) throw new Error(BAD_ZIP);
  let best: WatershedBoundary | null = null;
  for (const layer of layers) {
    let collection: Collection | null;
    try {
      collection = await layer();
    } catch (failure) {
      const message = readerMessage(failure);
      throw new Error(message === null || /no layers? (were )?found/i.test(message) ? BAD_ZIP : message);
    }
    if (collection === null) continue;
    try {
      const boundary = boundaryFromCollection(collection, file.name, 'Shapefile (zip)');
      if (best === null || boundary.featureCount > best.featureCount) best = boundary;
    } catch (failure) {
      if (readerMessage(failure) !== NO_POLYGONS) throw failure;
    }
  }
  if (best === null) throw new Error(NO_POLYGONS);
  return best;
}

async function shapefileBoundary(files: File[]): Promise<WatershedBoundary> {
  const byEnding = (suffix: string) => files.find((file) => ending(file.name) === suffix);
  const shpFile = byEnding('.shp');
  const dbfFile = byEnding('.dbf');
  if (!shpFile || !dbfFile) throw new Error(SHP_NEEDS_DBF);
  const prjFile = byEnding('.prj');
  let collection: Collection;
  try {
    collection = await shp({
      shp: await shpFile.arrayBuffer(),
      dbf: await dbfFile.arrayBuffer(),
      prj: prjFile ? await prjFile.text() : undefined,
    });
  } catch (failure) {
    throw new Error(readerMessage(failure) ?? BAD_SHP);
  }
  return boundaryFromCollection(collection, shpFile.name, 'Shapefile');
}

export async function readBoundaryFiles(files: File[]): Promise<WatershedBoundary> {
  if (files.length === 0) throw new Error(NO_FILE);
  const chosenName = pickBoundaryFile(files.map((file) => file.name));
  const chosen = files.find((file) => file.name === chosenName);
  if (!chosen || boundaryFileRank(chosen.name) === 5) throw new Error(UNSUPPORTED);
  const kind = ending(chosen.name);
  if (kind === '.gpkg') throw new Error(GEOPACKAGE_ON_DESKTOP);
  if (kind === '.geojson' || kind === '.json') {
    return boundaryFromCollection(geojsonCollection(await chosen.text()), chosen.name, 'GeoJSON');
  }
  if (kind === '.zip') return zipBoundary(chosen);
  return shapefileBoundary(files);
}
