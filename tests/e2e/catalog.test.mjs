// The catalog commands through the headless bridge, on a cache the test fills behind the
// program's back with the sqlite3 command-line tool: every cache operation opens its own
// connection, so the rows are seen by the next call.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import path from "node:path";

import { invoke } from "./kit/bridge.mjs";
import { NULLABLE_STATION_FIELDS } from "./kit/station_fields.mjs";

export const args = [];

const STATION_COUNT = 10000;

function cachePath(shell) {
  return path.join(shell.dataDir, "data", "ca.veltrane.app", "veltrane-cache.sqlite3");
}

// 10,000 stations numbered "S00000" to "S09999", written in reverse so the answer's order is the
// store's own, and a catalog stamp.
function fillCache(shell) {
  const sql = `
    BEGIN;
    DELETE FROM stations;
    WITH RECURSIVE n(i) AS (SELECT ${STATION_COUNT - 1} UNION ALL SELECT i - 1 FROM n WHERE i > 0)
    INSERT INTO stations (station_number, name, province, status, real_time, rhbn, longitude,
                          latitude)
      SELECT printf('S%05d', i), 'Station ' || i || ' on the Rivière', 'QC', 'Active', i % 2, 0,
             -70.0 - i / 1000.0, 45.0 + i / 1000.0
      FROM n;
    INSERT INTO metadata VALUES ('station_catalog_source', 'ECCC GeoMet', '2025-06-15T12:00:00+00:00')
      ON CONFLICT(key) DO UPDATE SET value = excluded.value, updated_at = excluded.updated_at;
    COMMIT;
  `;
  execFileSync("sqlite3", [cachePath(shell)], { input: sql });
}

export const tests = {
  "list_stations answers every station of a cache of 10,000": async ({ page, shell }) => {
    fillCache(shell);
    const { ok: stations, error } = await invoke(page, "list_stations", { query: {} });
    assert.equal(error, undefined);
    assert.equal(stations.length, STATION_COUNT);
    // The fields the cache was given no value for are null, each one the record has.
    assert.deepEqual(stations[0], {
      ...Object.fromEntries(NULLABLE_STATION_FIELDS.map((field) => [field, null])),
      stationNumber: "S00000",
      name: "Station 0 on the Rivière",
      province: "QC",
      status: "Active",
      realTime: false,
      rhbn: false,
      longitude: -70,
      latitude: 45,
    });
    assert.equal(stations[STATION_COUNT - 1].stationNumber, "S09999");
    assert.ok(stations.every((s, i) => s.stationNumber === `S${String(i).padStart(5, "0")}`));

    const status = await invoke(page, "catalog_status", {});
    assert.deepEqual(status.ok, {
      stationCount: STATION_COUNT,
      lastUpdated: "2025-06-15T12:00:00+00:00",
      source: "ECCC GeoMet",
      stale: true,
      notice: null,
    });
  },

  "the filters and the argument texts reach the page": async ({ page, shell }) => {
    fillCache(shell);
    // "Station 99 on the Rivière", "Station 199 ...", ..., "Station 9999 ...": all real-time.
    const searched = await invoke(page, "list_stations", {
      query: { search: " 99 ON THE RIVIÈRE\u3000", realTimeOnly: true, provinces: ["QC"] },
    });
    assert.equal(searched.ok.length, 100);
    assert.deepEqual(
      searched.ok.slice(0, 3).map((s) => s.stationNumber),
      ["S00099", "S00199", "S00299"],
    );
    const limited = await invoke(page, "list_stations", { query: { limit: 0 } });
    assert.deepEqual(limited.ok, []);
    assert.deepEqual(await invoke(page, "list_stations", {}), {
      error:
        "invalid args `query` for command `list_stations`: command list_stations missing required key query",
    });
    assert.deepEqual(await invoke(page, "climate_station_coverage", { stnId: 42 }), {
      error: "climate station STN_ID 42 is not in the local catalog",
    });
    assert.deepEqual(await invoke(page, "station_coverage", { stationNumber: "S00001" }), {
      error: "HYDAT is not installed",
    });
    assert.deepEqual(await invoke(page, "hydat_status", {}), {
      ok: { installed: false, databasePath: null, releaseDate: null, sha256: null, sizeBytes: null },
    });
  },
};
