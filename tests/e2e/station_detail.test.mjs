// The hydrometric detail panel through the headless program: a station of the fake upstream's
// catalogue and a HYDAT archive with a century of its daily means, shown as a chart and a table.
import assert from "node:assert/strict";
import { CENTURY_DAYS, CENTURY_STATION as STATION, installCenturyHydat } from "./kit/century_hydat.mjs";

export const args = ["--test-hooks"];
export const upstream = {};

async function setDate(page, id, value) {
  await page.locator(id).fill(value);
  await page.locator(id).press("Enter");
}

export const tests = {
  "a century of daily means from HYDAT shows as a chart and as a table": async ({ page, shell }) => {
    installCenturyHydat(shell.dataDir);
    // A fresh load, so that the page reads the station from its address.
    await page.goto("about:blank");
    await page.goto(`${shell.origin}/#station=${STATION}`);
    const rail = page.locator(".station-detail-rail");
    await rail.locator(".station-id-badge").getByText(STATION).waitFor();
    await rail.locator('dt:text-is("Discharge record") + dd').getByText("1925–2024 · 100 yr").waitFor();

    const days = CENTURY_DAYS;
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
    assert.deepEqual(await page.locator(".series-table th").allTextContents(), ["Date", "Discharge m³/s"]);
    assert.ok((await page.locator(".series-table-row").count()) < 40);
  },
};
