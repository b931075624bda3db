// The retrieval panels against the headless program, a small HYDAT archive and the fake upstream:
// each series export runs from its panel to the path the save dialog answers, and the result card
// shows the digest of the file on disk and opens it through the opener.
import assert from "node:assert/strict";
import crypto from "node:crypto";
import fs from "node:fs";
import path from "node:path";

import { invoke } from "./kit/bridge.mjs";
import { februaryDay } from "./kit/climate_daily.mjs";
import { HYDAT_STATION, installHydat } from "./kit/hydat_fixture.mjs";
import { patient, until } from "./kit/waiting.mjs";

export const args = ["--test-hooks"];
export const upstream = {};

const sha256 = (file) => crypto.createHash("sha256").update(fs.readFileSync(file)).digest("hex");

async function typeDate(field, text) {
  await field.fill(text);
  await field.press("Tab");
}

// The save dialog will answer `name` under the data folder's exports; gives the CSV and sidecar paths.
async function answerSave(shell, name) {
  const target = path.join(shell.dataDir, "exports", `${name}.csv`);
  fs.mkdirSync(path.dirname(target), { recursive: true });
  await shell.request("/__shell/test/dialog-answer", { kind: "save", answer: target });
  return { target, metadataPath: path.join(shell.dataDir, "exports", `${name}.metadata.json`) };
}

// The card names both files and the CSV's digest, which the sidecar records too; "Open file"
// reaches the opener with the CSV's path.
async function checkResultCard(page, shell, card, { target, metadataPath }) {
  await card.getByRole("button", { name: "Details" }).click();
  await card.getByTitle(target).waitFor();
  await card.getByTitle(metadataPath).waitFor();
  const digest = sha256(target);
  await card.getByText(`SHA-256 ${digest}`).waitFor();
  const sidecar = JSON.parse(fs.readFileSync(metadataPath, "utf8"));
  assert.equal(sidecar.csvSha256, digest);

  // The log lasts as long as the program, which serves every test of this file.
  let log = await shell.request("/__shell/test/opener-log");
  const before = log.length;
  await card.getByRole("button", { name: "Open file" }).click();
  await until(async () => (log = await shell.request("/__shell/test/opener-log")).length > before, patient(5000), "the opener's log to grow");
  assert.equal(log.length, before + 1);
  assert.deepEqual(log.at(-1), { command: "shell:opener.open_path", args: { path: target } });
}

const dataRows = (file) => fs.readFileSync(file, "utf8").trimEnd().split("\n").length - 1;

export const tests = {
  "a hydrometric series export from the panel writes its files where the dialog said": async ({ page, shell }) => {
    installHydat(shell);
    const files = await answerSave(shell, "panel-flows");

    // A new document, not a fragment change: the page reads the fragment's station once.
    await page.goto(`${shell.origin}/?from=retrieval#station=${HYDAT_STATION}`);
    const panel = page.getByRole("region", { name: "Retrieval manager" });
    await panel.getByRole("button", { name: `Add ${HYDAT_STATION}` }).click();
    await typeDate(panel.getByRole("textbox", { name: "Start date" }), "2025-03-01");
    await typeDate(panel.getByRole("textbox", { name: "End date" }), "2025-03-06");
    await panel.getByRole("group", { name: "Variables" }).getByRole("button", { name: /Water level/ }).click();
    await panel.getByRole("button", { name: "Export CSV" }).click();

    const card = panel.locator(".export-result");
    await card.getByText(/^Export complete · \d+ rows · 1 station$/).waitFor({ timeout: patient(20_000) });
    const dialogs = await shell.request("/__shell/test/dialog-log");
    assert.match(dialogs.at(-1).args.defaultPath, /veltrane_1_stations_2025-03-01_2025-03-06\.csv$/);
    assert.equal(await card.locator("div").first().textContent(), `Export complete · ${dataRows(files.target)} rows · 1 station`);
    await checkResultCard(page, shell, card, files);
  },

  "a climate series export from the panel writes its files where the dialog said": async ({ page, shell, upstream }) => {
    assert.equal((await invoke(page, "refresh_climate_catalog", {})).error, undefined);
    const served = await fetch(`${upstream.url}/__fake/collections/climate-daily`, {
      method: "POST",
      body: JSON.stringify({ type: "FeatureCollection", features: [februaryDay(1, -2.5), februaryDay(2, null), februaryDay(3, 1.5)] }),
    });
    assert.equal(served.status, 204);
    const files = await answerSave(shell, "panel-climate");

    await page.evaluate(() => localStorage.setItem("veltrane-domain", "meteorological"));
    await page.goto(`${shell.origin}/?from=retrieval#station=101`);
    const panel = page.getByRole("region", { name: "Meteorological retrieval manager" });
    await panel.getByRole("button", { name: "Add 1012345" }).click();
    await panel.getByText("ALPHA AIRPORT").waitFor();
    await typeDate(panel.getByRole("textbox", { name: "Start date" }), "2024-02-01");
    await typeDate(panel.getByRole("textbox", { name: "End date" }), "2024-02-29");
    await panel.getByRole("button", { name: "Export CSV" }).click();

    const card = panel.locator(".export-result");
    await card.getByText("Export complete · 2 rows · 1 station").waitFor({ timeout: patient(20_000) });
    const dialogs = await shell.request("/__shell/test/dialog-log");
    assert.match(dialogs.at(-1).args.defaultPath, /veltrane_climate_daily_1_stations_2024-02-01_2024-02-29\.csv$/);
    const values = fs.readFileSync(files.target, "utf8").trimEnd().split("\n").slice(1);
    assert.deepEqual(values.map((line) => line.split(",").slice(4, 7).join(",")), [
      "2024-02-01,meanTemp,-2.5",
      "2024-02-03,meanTemp,1.5",
    ]);
    await panel.locator(".job-progress").getByText("COMPLETE", { exact: true }).waitFor();
    await checkResultCard(page, shell, card, files);
  },
};
