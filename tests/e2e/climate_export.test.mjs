// export_climate_data through the headless bridge: the climate catalog refreshed from the fake
// GeoMet, two days of climate-daily items posted to it, and the files read back from disk.
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import fs from "node:fs";
import path from "node:path";

import { invoke } from "./kit/bridge.mjs";
import { februaryDay } from "./kit/climate_daily.mjs";

export const args = [];
export const upstream = {};

export const tests = {
  "export_climate_data sends its events before its reply, and the files match it": async ({
    page,
    shell,
    upstream,
  }) => {
    assert.equal((await invoke(page, "refresh_climate_catalog", {})).error, undefined);
    const response = await fetch(`${upstream.url}/__fake/collections/climate-daily`, {
      method: "POST",
      body: JSON.stringify({ type: "FeatureCollection", features: [februaryDay(1, -2.5), februaryDay(2, null)] }),
    });
    assert.equal(response.status, 204);

    const target = path.join(shell.dataDir, "exports", "climate.txt");
    const request = {
      jobId: "e2e-climate-1",
      path: target,
      data: {
        stnIds: [101, 999],
        startDate: "2024-02-01",
        endDate: "2024-02-29",
        resolution: "daily",
        variables: ["meanTemp", "totalPrecip"],
      },
    };
    const seen = await page.evaluate(async (request) => {
      const shell = window.__VELTRANE_SHELL__;
      const seen = [];
      const stop = await shell.listen("job-progress", (p) => seen.push({ event: p }));
      try {
        seen.push({ reply: await shell.invoke("export_climate_data", { request }) });
      } catch (error) {
        seen.push({ error: String(error) });
      }
      stop();
      return seen;
    }, request);
    const last = seen.at(-1);
    assert.ok(last.reply, `the export failed: ${JSON.stringify(last)}`);
    const result = last.reply;

    const progress = (phase, completed, total, message) => ({
      event: { jobId: "e2e-climate-1", phase, completed, total, message },
    });
    assert.deepEqual(seen.slice(0, -1), [
      progress("query", 0, 2, "Retrieving climate station records"),
      progress("query", 0, 2, "Retrieving climate STN_ID 101"),
      progress("query", 1, 2, "Retrieving climate STN_ID 999"),
      progress("query", 2, 2, "Climate records retrieved"),
      progress("write", 0, null, "Writing climate CSV and provenance metadata"),
      progress("complete", 3, 3, "Climate export complete"),
    ]);
    assert.equal(result.path, path.join(shell.dataDir, "exports", "climate.csv"));
    assert.equal(result.metadataPath, path.join(shell.dataDir, "exports", "climate.metadata.json"));
    assert.equal(fs.existsSync(target), false);
    assert.deepEqual(result.exportedStations, ["101"]);
    assert.deepEqual(result.omittedStations, ["999"]);

    const csv = fs.readFileSync(result.path);
    assert.equal(result.sha256, createHash("sha256").update(csv).digest("hex"));
    const lines = csv.toString("utf8").split("\n");
    assert.equal(lines.pop(), "");
    const rows = lines.slice(1).map((line) => line.split(",").slice(0, 10).join(","));
    const ids = rows[0].split(",").slice(0, 4).join(",");
    assert.match(ids, /^101,/);
    assert.deepEqual(rows, [
      `${ids},2024-02-01,meanTemp,-2.5,degC,,ECCC GeoMet climate-daily`,
      `${ids},2024-02-01,totalPrecip,0.1,mm,T,ECCC GeoMet climate-daily`,
      `${ids},2024-02-02,totalPrecip,0.1,mm,T,ECCC GeoMet climate-daily`,
    ]);
    const sidecar = JSON.parse(fs.readFileSync(result.metadataPath, "utf8"));
    assert.equal(sidecar.csvSha256, result.sha256);
    assert.equal(sidecar.rowCount, 3);
    assert.deepEqual(sidecar.omittedStnIds, [999]);
    assert.equal(sidecar.source.url, `${new URL(upstream.geometUrl).origin}/collections/climate-daily`);
  },
};
