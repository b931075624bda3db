// Both station metadata exports in the "shapefile" form through the headless bridge, from the
// catalogs refreshed from the fake GeoMet, read back with pyshp (an independent reader).
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import path from "node:path";
import { fileURLToPath } from "node:url";

import { invoke } from "./kit/bridge.mjs";

export const args = [];
export const upstream = { stations: 4, climateStations: 4 };

const READER = path.join(path.dirname(fileURLToPath(import.meta.url)), "../export/read_shapefile_zip.py");

function readArchive(archive) {
  return execFileSync("/usr/bin/python3", [READER, archive], { encoding: "utf8" }).trimEnd().split("\n");
}

async function exportShapefile(page, command, request) {
  const { ok, error } = await invoke(page, command, { request });
  assert.equal(error, undefined);
  return ok;
}

export const tests = {
  "both metadata exports write a zipped shapefile that lists every station": async ({ page, shell }) => {
    assert.equal((await invoke(page, "refresh_station_catalog", {})).error, undefined);
    assert.equal((await invoke(page, "refresh_climate_catalog", {})).error, undefined);
    const { ok: stations } = await invoke(page, "list_stations", { query: { limit: 10000 } });
    const { ok: climate } = await invoke(page, "list_climate_stations", { query: { limit: 10000 } });
    assert.ok(stations.length >= 2 && climate.length >= 2);

    const cases = [
      {
        command: "export_station_metadata",
        request: {
          jobId: "e2e-meta-1",
          path: path.join(shell.dataDir, "exports", "stations.shp"),
          stationNumbers: stations.map((s) => s.stationNumber),
          format: "shapefile",
        },
        base: "veltrane_stations",
        located: stations,
      },
      {
        command: "export_climate_station_metadata",
        request: {
          jobId: "e2e-meta-2",
          path: path.join(shell.dataDir, "exports", "climate"),
          stnIds: climate.map((s) => s.stnId),
          format: "shapefile",
        },
        base: "veltrane_climate_stations",
        located: climate.filter((s) => s.longitude !== null && s.latitude !== null),
      },
    ];
    for (const c of cases) {
      const result = await exportShapefile(page, c.command, c.request);
      assert.match(result.path, /\.zip$/);
      assert.equal(result.rowCount, c.located.length);
      const lines = readArchive(result.path);
      assert.deepEqual(
        lines.filter((l) => l.startsWith("entry")).map((l) => l.split(" ").slice(1, 3).join(" ")),
        ["shp", "shx", "dbf", "prj"].map((ext) => `${c.base}.${ext} 0o100644`),
      );
      assert.ok(lines.includes(`shapeType 1 count ${c.located.length}`), lines.join("\n"));
      const points = lines.filter((l) => l.startsWith("point "));
      assert.deepEqual(
        points,
        c.located.map((s) => `point ${pyFloat(s.longitude)} ${pyFloat(s.latitude)}`),
      );
    }
  },
};

// Python's repr of a float: integral values keep ".0".
function pyFloat(value) {
  return Number.isInteger(value) ? `${value}.0` : String(value);
}
