// The hydrometric detail panel through the headless program: a station of the fake upstream's
// catalogue and a HYDAT archive with a century of its daily means, shown as a chart and a table.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";

export const args = ["--test-hooks"];
export const upstream = {};

const STATION = "01AA001";
const FIRST_YEAR = 1925;
const LAST_YEAR = 2024;

function appDataDir(shell) {
  return path.join(shell.dataDir, "data", "ca.veltrane.app");
}

function daysIn(year, month) {
  return new Date(Date.UTC(year, month, 0)).getUTCDate();
}

function dailyTable(table, prefix) {
  const days = [];
  for (let day = 1; day <= 31; day++) days.push(`${prefix}${day}`, `${prefix}_SYMBOL${day}`);
  return `CREATE TABLE ${table} (STATION_NUMBER TEXT, YEAR INTEGER, MONTH INTEGER, NO_DAYS INTEGER, ${days.join(", ")});`;
}

// Every day of 1925 to 2024 with a discharge, and the range table the coverage reads.
function installHydat(shell) {
  const folder = path.join(appDataDir(shell), "hydat");
  fs.mkdirSync(folder, { recursive: true });
  const rows = [];
  for (let year = FIRST_YEAR; year <= LAST_YEAR; year++) {
    for (let month = 1; month <= 12; month++) {
      const count = daysIn(year, month);
      const columns = Array.from({ length: count }, (_, i) => `FLOW${i + 1}`);
      const values = Array.from({ length: count }, (_, i) => (50 + 40 * Math.sin(((month - 1) * 30 + i) / 58)).toFixed(3));
      rows.push(
        `INSERT INTO DLY_FLOWS (STATION_NUMBER, YEAR, MONTH, NO_DAYS, ${columns.join(", ")}) VALUES ('${STATION}', ${year}, ${month}, ${count}, ${values.join(", ")});`,
      );
    }
  }
  const sql = `
    BEGIN;
    CREATE TABLE STATIONS (STATION_NUMBER TEXT, STATION_NAME TEXT);
    INSERT INTO STATIONS VALUES ('${STATION}', 'BOW RIVER AT BANFF');
    ${dailyTable("DLY_FLOWS", "FLOW")}
    ${dailyTable("DLY_LEVELS", "LEVEL")}
    CREATE TABLE STN_DATA_RANGE (STATION_NUMBER TEXT, DATA_TYPE TEXT, SED_DATA_TYPE TEXT, YEAR_FROM INTEGER, YEAR_TO INTEGER, RECORD_LENGTH INTEGER);
    INSERT INTO STN_DATA_RANGE VALUES ('${STATION}', 'Q', 'N', ${FIRST_YEAR}, ${LAST_YEAR}, ${LAST_YEAR - FIRST_YEAR + 1});
    ${rows.join("\n")}
    COMMIT;
  `;
  execFileSync("sqlite3", [path.join(folder, "Hydat.sqlite3")], { input: sql });
}

async function setDate(page, id, value) {
  await page.locator(id).fill(value);
  await page.locator(id).press("Enter");
}

export const tests = {
  "a century of daily means from HYDAT shows as a chart and as a table": async ({ page, shell }) => {
    installHydat(shell);
    // A fresh load, so that the page reads the station from its address.
    await page.goto("about:blank");
    await page.goto(`${shell.origin}/#station=${STATION}`);
    const rail = page.locator(".station-detail-rail");
    await rail.locator(".station-id-badge").getByText(STATION).waitFor();
    await rail.locator('dt:text-is("Discharge record") + dd').getByText("1925–2024 · 100 yr").waitFor();

    const days = (Date.UTC(LAST_YEAR + 1, 0, 1) - Date.UTC(FIRST_YEAR, 0, 1)) / 86_400_000;
    await setDate(page, "#hydro-chart-end", "2024-12-31");
    await page.locator("#hydro-chart-start").fill("1925-01-01");
    await page.locator("#hydro-chart-start").press("Enter");
    // The drawn line lies over the chart's plot area, not in the static 1000 x 280 drawing.
    await page.waitForFunction((label) => {
      const svg = document.querySelector(`.chart-canvas .chart-fallback[aria-label="${label}"]`);
      return svg !== null && svg.getAttribute("viewBox") !== "0 0 1000 280";
    }, `discharge series, ${days} points`);
    assert.equal(await page.locator(".chart-source-line").textContent(), "WSC HYDAT");

    await page.getByRole("group", { name: "Series view" }).getByRole("button", { name: "Table" }).click();
    await page.getByText(`${days.toLocaleString("en-US")} rows`).waitFor();
    assert.deepEqual(await page.locator(".series-table th").allTextContents(), ["Time", "Discharge m³/s"]);
    assert.ok((await page.locator(".series-table-row").count()) < 40);
  },
};
