// load_watershed_boundary through the headless bridge, one file for each of its four roads:
// GeoJSON, a shapefile packed byte by byte, that shapefile zipped, and a GeoPackage written with
// the sqlite3 command-line tool.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { shapefileBytes, zipOne } from "./kit/boundary_files.mjs";

export const args = ["--test-hooks"];

// A clockwise square around Ottawa, closed.
const RING = [
  [-76, 45],
  [-76, 46],
  [-75, 46],
  [-75, 45],
  [-76, 45],
];

function geoPackageBlobHex() {
  const wkb = Buffer.alloc(1 + 4 + 4 + 4 + 16 * RING.length);
  wkb.writeUInt8(1, 0);
  wkb.writeUInt32LE(3, 1);
  wkb.writeUInt32LE(1, 5);
  wkb.writeUInt32LE(RING.length, 9);
  RING.forEach(([x, y], i) => {
    wkb.writeDoubleLE(x, 13 + 16 * i);
    wkb.writeDoubleLE(y, 21 + 16 * i);
  });
  const header = Buffer.from([0x47, 0x50, 0, 1, 0xe6, 0x10, 0, 0]);
  return Buffer.concat([header, wkb]).toString("hex");
}

function writeFiles(folder) {
  fs.mkdirSync(path.join(folder, "shp"), { recursive: true });
  fs.writeFileSync(
    path.join(folder, "basin.geojson"),
    JSON.stringify({ type: "Polygon", coordinates: [RING] }),
  );
  fs.writeFileSync(path.join(folder, "shp", "basin.shp"), shapefileBytes(RING));
  zipOne(path.join(folder, "basin.zip"), path.join(folder, "shp", "basin.shp"), "layer/basin.shp");
  const sql = `
    CREATE TABLE gpkg_contents (table_name TEXT, data_type TEXT);
    CREATE TABLE gpkg_geometry_columns (table_name TEXT, column_name TEXT, srs_id INTEGER);
    CREATE TABLE basin (fid INTEGER PRIMARY KEY, geom BLOB);
    INSERT INTO gpkg_contents VALUES ('basin', 'features');
    INSERT INTO gpkg_geometry_columns VALUES ('basin', 'geom', 4326);
    INSERT INTO basin (geom) VALUES (X'${geoPackageBlobHex()}');
  `;
  execFileSync("sqlite3", [path.join(folder, "basin.gpkg")], { input: sql });
}

const load = (page, file) =>
  page.evaluate(
    (path) =>
      window.__VELTRANE_SHELL__.invoke("load_watershed_boundary", { path }).then(
        (value) => ({ ok: value }),
        (reason) => ({ error: String(reason) }),
      ),
    file,
  );

export const tests = {
  "load_watershed_boundary answers for each of the four roads": async ({ page, shell }) => {
    const folder = path.join(shell.dataDir, "boundaries");
    writeFiles(folder);
    const geometry = { type: "Polygon", coordinates: [RING] };
    const cases = [
      ["basin.geojson", "GeoJSON"],
      ["shp/basin.shp", "Shapefile"],
      ["basin.zip", "Shapefile (zip)"],
      ["basin.gpkg", "GeoPackage"],
    ];
    for (const [file, sourceFormat] of cases) {
      assert.deepEqual(
        await load(page, path.join(folder, file)),
        {
          ok: {
            name: "basin",
            sourceFormat,
            featureCount: 1,
            geojson: {
              type: "FeatureCollection",
              features: [{ type: "Feature", geometry, properties: null }],
            },
            bbox: [-76, 45, -75, 46],
          },
        },
        file,
      );
    }
  },

  "load_watershed_boundary answers a refused file with its error text": async ({ page, shell }) => {
    const file = path.join(shell.dataDir, "boundary.kml");
    fs.writeFileSync(file, "<kml/>");
    assert.deepEqual(await load(page, file), {
      error:
        "invalid input: Unsupported boundary format. Use GeoJSON, a .shp (with companions in the " +
        "same folder), a zipped Shapefile, or GeoPackage.",
    });
  },

  // Sparse files cost no disk; read, the first took 1.1 GB and 17 s of the main thread.
  "load_watershed_boundary refuses files past their size limit unread": async ({ page, shell }) => {
    const cases = [
      ["large.geojson", 1024 * 1024 * 1024, "64 MiB"],
      ["large.shp", 600 * 1024 * 1024, "32 MiB"],
    ];
    for (const [name, size, limit] of cases) {
      const file = path.join(shell.dataDir, name);
      fs.writeFileSync(file, "");
      fs.truncateSync(file, size);
      assert.deepEqual(
        await load(page, file),
        {
          error:
            `invalid input: Boundary file '${file}' is larger than the limit of ${limit}. ` +
            "Simplify the boundary (fewer vertices) or export only the watershed, and try again.",
        },
        name,
      );
    }
  },
};
