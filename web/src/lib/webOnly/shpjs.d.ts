// The part of the shapefile reader that the page uses.
declare module 'shpjs' {
  interface ShapefileParts {
    shp: ArrayBuffer | Uint8Array;
    dbf?: ArrayBuffer | Uint8Array;
    cpg?: string | Uint8Array;
    prj?: string | Uint8Array;
  }
  export default function shp(input: ShapefileParts): Promise<{ type: 'FeatureCollection'; features: unknown[] }>;
}
