import { describe, expect, it } from 'vitest';
import { CommandError } from '../../lib/errors.ts';
import { pickBoundaryFile } from '../../lib/boundaryFiles.ts';
import { boundaryErrorText, boundaryPolygons, boundaryWarnings, stationInBoundary } from './boundary.ts';
import { inMapArea } from './mapArea.ts';

const square = (x0: number, y0: number, x1: number, y1: number) => [
  [x0, y0],
  [x1, y0],
  [x1, y1],
  [x0, y1],
  [x0, y0],
];
const feature = (geometry: unknown) => ({ type: 'Feature', properties: {}, geometry });
const collection = (...features: unknown[]) => ({ type: 'FeatureCollection' as const, features });
const inside = (geojson: ReturnType<typeof collection>, longitude: number, latitude: number) =>
  stationInBoundary({ longitude, latitude }, boundaryPolygons(geojson));

describe('stationInBoundary', () => {
  const holed = collection(feature({ type: 'Polygon', coordinates: [square(0, 0, 10, 10), square(4, 4, 6, 6)] }));
  const multi = collection(
    feature({ type: 'MultiPolygon', coordinates: [[square(0, 0, 1, 1)], [square(5, 5, 6, 6)]] }),
  );
  const gc = collection(
    feature({
      type: 'GeometryCollection',
      geometries: [
        { type: 'Polygon', coordinates: [square(0, 0, 1, 1)] },
        { type: 'LineString', coordinates: [[20, 20], [30, 30]] },
        { type: 'GeometryCollection', geometries: [{ type: 'Polygon', coordinates: [square(40, 40, 41, 41)] }] },
      ],
    }),
  );
  const odd = collection(
    feature(null),
    feature({ type: 'Point', coordinates: [1, 1] }),
    feature({ type: 'Polygon', coordinates: [] }),
    feature({ type: 'Polygon', coordinates: [[[0, 0], [5], [10, 0], [10, 10], [0, 10]]] }),
  );
  it.each([
    ['inside the outer ring', holed, 2, 2, true],
    ['inside the hole', holed, 5, 5, false],
    ['outside', holed, 11, 5, false],
    ['on the lower edge', holed, 5, 0, true],
    ['on the upper edge', holed, 5, 10, false],
    ['on the left edge', holed, 0, 5, true],
    ['on the right edge', holed, 10, 5, false],
    ['the second polygon of a MultiPolygon', multi, 5.5, 5.5, true],
    ['between the polygons of a MultiPolygon', multi, 3, 3, false],
    ['a collection polygon', gc, 0.5, 0.5, true],
    ['a collection line', gc, 25, 25, false],
    ['a nested collection', gc, 40.5, 40.5, false],
    ['short positions are skipped, empty polygons hold nothing', odd, 5, 5, true],
    ['no geometry, a point', odd, 1, 11, false],
  ])('%s', (_name, geojson, x, y, expected) => {
    expect(inside(geojson, x, y)).toBe(expected);
  });
});

describe('pickBoundaryFile', () => {
  it.each([
    [['a.shx', 'a.dbf', 'a.shp'], 'a.shp'],
    [['a.dbf', 'notes.txt'], 'a.dbf'],
    [['notes.txt'], 'notes.txt'],
    [['a.zip', 'b.geojson'], 'b.geojson'],
    [['x.ZIP', 'y.GPKG'], 'y.GPKG'],
    [['first.shp', 'second.shp'], 'first.shp'],
    [['a.prj', 'b.txt'], 'a.prj'],
    [[], null],
  ])('%j gives %s', (paths, expected) => {
    expect(pickBoundaryFile(paths)).toBe(expected);
  });

  it('ranks a .prj with any other name for the dialog', () => {
    expect(pickBoundaryFile(['a.prj', 'b.dbf'], { dialog: true })).toBe('b.dbf');
    expect(pickBoundaryFile(['a.prj', 'b.txt'], { dialog: true })).toBe('a.prj');
  });
});

describe('boundaryErrorText', () => {
  const cyclic: Record<string, unknown> = {};
  cyclic.self = cyclic;
  it.each([
    ['a text', 'invalid input: unsupported', 'invalid input: unsupported'],
    ['a blank text, written out as JSON', '  ', '"  "'],
    ['an error', new Error('broken'), 'broken'],
    ['a message member', { message: 'from message' }, 'from message'],
    ['an error member', { message: ' ', error: 'from error' }, 'from error'],
    ['another object', { code: 7 }, '{"code":7}'],
    ['an empty object', {}, 'Could not load the watershed boundary.'],
    ['nothing', undefined, 'Could not load the watershed boundary.'],
    ['null', null, 'Could not load the watershed boundary.'],
    ['a cyclic object', cyclic, 'Could not load the watershed boundary.'],
    ['the client error of nothing', new CommandError('x failed', undefined), 'Could not load the watershed boundary.'],
    ['the client error of an object', new CommandError('x failed', { code: 7 }), '{"code":7}'],
  ])('%s', (_name, failure, expected) => {
    expect(boundaryErrorText(failure)).toBe(expected);
  });
});

describe('boundaryWarnings', () => {
  const boundary = {
    name: 'Bow',
    sourceFormat: 'GeoPackage',
    featureCount: 1,
    geojson: { type: 'FeatureCollection' as const, features: [] },
    bbox: [0, 0, 1, 1] as [number, number, number, number],
  };
  it.each([
    ['a reply without warnings', undefined, []],
    ['a list of sentences', ['Left out: lakes', 'Read as Latin-1'], ['Left out: lakes', 'Read as Latin-1']],
    ['blank and non-text entries left out', ['', '  ', 3, null, 'Left out: lakes'], ['Left out: lakes']],
    ['a member that is no list', 'Left out: lakes', []],
  ])('%s', (_name, warnings, expected) => {
    expect(boundaryWarnings({ ...boundary, ...(warnings === undefined ? {} : { warnings }) })).toEqual(expected);
  });
});

describe('inMapArea', () => {
  const area = { west: -120, south: 49, east: -110, north: 60 };
  const across = { west: 170, south: -10, east: -170, north: 10 };
  it.each([
    [area, -115, 55, true],
    [area, -120, 49, true],
    [area, -110, 60, true],
    [area, -109.9, 55, false],
    [area, -115, 60.1, false],
    [across, 175, 0, true],
    [across, -175, 0, true],
    [across, 0, 0, false],
    [across, 175, 11, false],
  ])('%j holds (%d, %d): %s', (bounds, longitude, latitude, expected) => {
    expect(inMapArea({ longitude, latitude }, bounds)).toBe(expected);
  });
});
