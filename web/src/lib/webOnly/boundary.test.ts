import { describe, expect, it } from 'vitest';
import {
  BAD_ZIP, GEOPACKAGE_ON_DESKTOP, NO_EXTENT, NO_FILE, NO_POLYGONS, NOT_GEOJSON, PROJECTED, readBoundaryFiles, SHP_NEEDS_DBF, UNSUPPORTED,
} from './boundary.ts';
import { dbfFile, shpFile, zipFile } from './shapefileFixtures.ts';

const file = (name: string, content: string | Uint8Array) => new File([content as BlobPart], name);
const square: [number, number][] = [[-115, 51], [-115, 52], [-114, 52], [-114, 51], [-115, 51]];
const polygon = (ring = square) => ({ type: 'Polygon', coordinates: [ring] });
const geojson = (value: unknown, name = 'bow.geojson') => file(name, JSON.stringify(value));

describe('GeoJSON boundaries', () => {
  it('reads a collection, its name property in any case, and its extent', async () => {
    const boundary = await readBoundaryFiles([
      geojson({ type: 'FeatureCollection', features: [{ type: 'Feature', geometry: { type: 'Point', coordinates: [0, 0] } }, { type: 'Feature', properties: { NaMe: ' Bow ' }, geometry: polygon() }] }),
    ]);
    expect(boundary).toMatchObject({ name: 'Bow', sourceFormat: 'GeoJSON', featureCount: 1, bbox: [-115, 51, -114, 52] });
  });

  const shapes: [string, unknown, number, string][] = [
    ['a bare polygon, named after its file', polygon(), 1, 'bow'],
    ['a feature with a BOM', { type: 'Feature', properties: null, geometry: polygon() }, 1, 'bow'],
    ['a geometry collection split into features', { type: 'GeometryCollection', geometries: [polygon(), { type: 'Point', coordinates: [1, 1] }, polygon()] }, 2, 'bow'],
  ];
  it.each(shapes)('%s', async (_name, value, count, name) => {
    const text = `\uFEFF${JSON.stringify(value)}`;
    await expect(readBoundaryFiles([file('bow.geojson', text)])).resolves.toMatchObject({ featureCount: count, name });
  });

  const failures: [string, File[], string][] = [
    ['no file', [], NO_FILE],
    ['an unknown ending', [file('bow.kml', '')], UNSUPPORTED],
    ['a GeoPackage', [file('bow.gpkg', ''), file('x.zip', '')], GEOPACKAGE_ON_DESKTOP],
    ['text that is not JSON', [file('bow.json', '{')], NOT_GEOJSON],
    ['a JSON value that is not an object', [file('bow.json', '[1]')], NOT_GEOJSON],
    ['a single point', [geojson({ type: 'Point', coordinates: [1, 1] })], NO_POLYGONS],
    ['a feature whose geometry is a point', [geojson({ type: 'Feature', geometry: { type: 'Point', coordinates: [1, 1] } })], NO_POLYGONS],
    ['coordinates in metres', [geojson(polygon([[500000, 5600000], [500100, 5600000], [500100, 5600100], [500000, 5600000]]))], PROJECTED],
    ['a polygon without a finite position', [geojson({ type: 'Polygon', coordinates: [[['a', 'b']]] })], NO_EXTENT],
    ['only a .shp', [file('bow.shp', shpFile([{ polygon: square }]))], SHP_NEEDS_DBF],
  ];
  it.each(failures)('%s fails with its text', async (_name, files, message) => {
    await expect(readBoundaryFiles(files)).rejects.toThrow(message);
  });
});

describe('shapefile boundaries', () => {
  it('reads a .shp with its .dbf', async () => {
    const boundary = await readBoundaryFiles([file('bow.dbf', dbfFile(['Bow River'])), file('bow.shp', shpFile([{ polygon: square }]))]);
    expect(boundary).toMatchObject({ name: 'Bow River', sourceFormat: 'Shapefile', featureCount: 1 });
    expect(boundary.bbox).toEqual([-115, 51, -114, 52]);
  });

  it('reprojects from the .prj to longitude and latitude', async () => {
    const utm11 =
      'PROJCS["WGS_1984_UTM_Zone_11N",GEOGCS["GCS_WGS_1984",DATUM["D_WGS_1984",SPHEROID["WGS_1984",6378137.0,298.257223563]],PRIMEM["Greenwich",0.0],UNIT["Degree",0.0174532925199433]],PROJECTION["Transverse_Mercator"],PARAMETER["False_Easting",500000.0],PARAMETER["False_Northing",0.0],PARAMETER["Central_Meridian",-117.0],PARAMETER["Scale_Factor",0.9996],PARAMETER["Latitude_Of_Origin",0.0],UNIT["Meter",1.0]]';
    const ring: [number, number][] = [[500000, 5650000], [500000, 5660000], [510000, 5660000], [500000, 5650000]];
    const boundary = await readBoundaryFiles([
      file('shed.shp', shpFile([{ polygon: ring }])),
      file('shed.dbf', dbfFile(['Shed'])),
      file('shed.prj', utm11),
    ]);
    const [minX, minY, maxX, maxY] = boundary.bbox;
    expect(minX).toBeCloseTo(-117, 3);
    expect(minY).toBeCloseTo(51.0, 0);
    expect(maxX).toBeGreaterThan(-117);
    expect(maxY).toBeLessThan(52);
  });

  it('a zip with a point layer and a polygon layer gives the polygon layer', async () => {
    const zip = zipFile({
      'points.shp': shpFile([{ point: [-114.5, 51.5] }, { point: [-114.4, 51.4] }]),
      'points.dbf': dbfFile(['a', 'b']),
      '__MACOSX/._shed.shp': 'junk',
      'shed.shp': shpFile([{ polygon: square }]),
      'shed.dbf': dbfFile(['Shed']),
    });
    await expect(readBoundaryFiles([file('upload.zip', zip)])).resolves.toMatchObject({ name: 'Shed', sourceFormat: 'Shapefile (zip)', featureCount: 1 });
  });

  it('a zip with no layer fails with the zipped-shapefile text', async () => {
    await expect(readBoundaryFiles([file('upload.zip', zipFile({ 'readme.txt': 'x' }))])).rejects.toThrow(BAD_ZIP);
    await expect(readBoundaryFiles([file('upload.zip', 'not a zip')])).rejects.toThrow();
  });
});
