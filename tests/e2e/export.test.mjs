// export_data through the headless bridge: a small HYDAT archive in the data folder, and the fake
// upstream's Water Office, which tops the daily means up after the archive's last day.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";

import { invoke } from "./kit/bridge.mjs";
import { appDataDir, HYDAT_STATION, installHydat } from "./kit/hydat_fixture.mjs";

export const args = ["--test-hooks"];
export const upstream = {};

const STATION = HYDAT_STATION;

// Runs the export in the page and returns its events and its reply, in the order they arrived.
async function exportInPage(page, request) {
  return page.evaluate(async (request) => {
    const shell = window.__VELTRANE_SHELL__;
    const seen = [];
    const stop = await shell.listen("job-progress", (p) => seen.push({ event: p }));
    try {
      seen.push({ reply: await shell.invoke("export_data", { request }) });
    } catch (error) {
      seen.push({ error: String(error) });
    }
    stop();
    return seen;
  }, request);
}

export const tests = {
  "export_data sends its events before its reply, in order": async ({ page, shell, upstream }) => {
    installHydat(shell);
    const target = path.join(shell.dataDir, "exports", "flows.csv");
    const request = {
      jobId: "e2e-export-1",
      path: target,
      data: {
        stationNumbers: [STATION],
        startDate: "2025-03-01",
        endDate: "2025-03-06",
        variables: ["discharge", "level"],
        source: "auto",
        recordType: "dailyMeans",
      },
    };
    const seen = await exportInPage(page, request);
    const last = seen.at(-1);
    assert.ok(last.reply, `the export failed: ${JSON.stringify(last)}`);
    const result = last.reply;

    const progress = (phase, completed, total, message) => ({
      event: { jobId: "e2e-export-1", phase, completed, total, message },
    });
    assert.deepEqual(seen.slice(0, -1), [
      progress("query", 0, 1, "Retrieving station records"),
      progress("query", 0, 1, `Retrieving ${STATION}`),
      progress("write", 0, null, "Writing CSV and provenance metadata"),
      progress("complete", result.rowCount, result.rowCount, "Export complete"),
    ]);
    assert.deepEqual(Object.keys(result), [
      "path",
      "metadataPath",
      "rowCount",
      "sha256",
      "exportedStations",
      "omittedStations",
      "warnings",
    ]);
    assert.equal(result.path, target);
    assert.equal(result.metadataPath, path.join(shell.dataDir, "exports", "flows.metadata.json"));
    assert.deepEqual(result.exportedStations, [STATION]);
    assert.deepEqual(result.omittedStations, []);
    assert.deepEqual(result.warnings, []);

    // The archive's days, then Water Office's provisional days after them.
    const lines = fs.readFileSync(target, "utf8").split("\n");
    assert.equal(lines.pop(), "");
    assert.equal(
      lines[0],
      "station_number,timestamp_utc,variable,value,unit,quality_symbol,provisional,source,retrieved_at_utc",
    );
    const rows = lines.slice(1).map((line) => line.split(","));
    assert.equal(rows.length, result.rowCount);
    const generatedAt = rows[0][8];
    assert.match(generatedAt, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?\+00:00$/);
    const hydat = rows.filter((row) => row[7] === "WSC HYDAT").map((row) => row.slice(0, 7).join(","));
    assert.deepEqual(hydat, [
      `${STATION},2025-03-01T00:00:00Z,discharge,30.5,m3/s,,false`,
      `${STATION},2025-03-01T00:00:00Z,level,2.5,m,,false`,
      `${STATION},2025-03-02T00:00:00Z,discharge,31.25,m3/s,B,false`,
      `${STATION},2025-03-03T00:00:00Z,discharge,32,m3/s,,false`,
      `${STATION},2025-03-04T00:00:00Z,discharge,3.17300009727478,m3/s,,false`,
      `${STATION},2025-03-04T00:00:00Z,level,0.1,m,,false`,
    ]);
    const provisional = rows.filter((row) => row[6] === "true");
    assert.ok(provisional.length > 0, "no provisional Water Office rows");
    assert.equal(provisional.length + hydat.length, rows.length);
    for (const row of provisional) {
      assert.ok(["2025-03-05T00:00:00Z", "2025-03-06T00:00:00Z"].includes(row[1]), row.join(","));
      assert.equal(row[7], "ECCC Water Office provisional daily mean");
    }
    assert.ok(rows.every((row) => row[8] === generatedAt));
    const wateroffice = (await upstream.requests()).filter((r) =>
      r.target.startsWith("/services/real_time_data/csv/inline?"),
    );
    assert.equal(wateroffice.length, 1);

    const sidecar = JSON.parse(fs.readFileSync(result.metadataPath, "utf8"));
    assert.equal(sidecar.csvSha256, result.sha256);
    assert.equal(sidecar.rowCount, result.rowCount);
    assert.equal(sidecar.generatedAtUtc, generatedAt);
    assert.equal(sidecar.source.kind, "hydat");
    assert.equal(sidecar.source.databasePath, path.join(appDataDir(shell), "hydat", "Hydat.sqlite3"));

    // The result's two files are granted to the opener; other files stay out of its reach.
    const reveal = await invoke(page, "shell:opener.show_in_folder", {
      paths: [result.path, result.metadataPath],
    });
    assert.ok(!String(reveal.error).includes("not allowed"), JSON.stringify(reveal));
    const log = await shell.request("/__shell/test/opener-log");
    assert.deepEqual(log.at(-1), {
      command: "shell:opener.show_in_folder",
      args: { paths: [result.path, result.metadataPath] },
    });
    const other = path.join(shell.dataDir, "exports", "other.csv");
    assert.deepEqual(await invoke(page, "shell:opener.open_path", { path: other }), {
      error: `path not allowed by the opener's scope: ${other}`,
    });
  },

  "a request that does not decode starts no job": async ({ page }) => {
    const seen = await exportInPage(page, { jobId: "e2e-export-2", path: "/tmp/x.csv", data: null });
    assert.deepEqual(seen, [
      {
        error:
          'invalid args `request` for command `export_data`: invalid type: null, expected struct DataRequest',
      },
    ]);
  },
};
