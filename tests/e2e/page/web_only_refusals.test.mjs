// The built page outside the shell, on a plain static server: each action that needs the desktop
// app says so instead of failing quietly. GeoMet is answered by routes in the test.
import assert from "node:assert/strict";
import path from "node:path";
import { dropOnMap, routeCollection, servePlainly } from "../kit/static_page.mjs";

const STATION = {
  type: "Feature",
  geometry: { type: "Point", coordinates: [-115.57, 51.17] },
  properties: { STATION_NUMBER: "05BB001", STATION_NAME: "BOW RIVER AT BANFF", PROV_TERR_STATE_LOC: "AB", STATUS_EN: "Active", REAL_TIME: 1 },
};

async function start({ page, context, origin, open }, address = "/") {
  await servePlainly(context, origin);
  await routeCollection(context, "hydrometric-stations", [STATION], 500);
  await routeCollection(context, "climate-stations", [], 500);
  await routeCollection(context, "swob-stations", [], 500);
  await context.route("https://api.weather.gc.ca/collections/hydrometric-{daily-mean,realtime}/items**", (route) =>
    route.fulfill({ status: 200, contentType: "application/geo+json", headers: { "access-control-allow-origin": "*" }, body: '{"type":"FeatureCollection","features":[]}' }),
  );
  await open(address, { desktop: false });
  await page.getByText("1 stations cached").or(page.getByText("1 station cached")).waitFor();
}

async function retrievalPanel(t) {
  await start(t, "/#station=05BB001");
  const panel = t.page.getByRole("region", { name: "Retrieval manager" });
  await panel.getByRole("button", { name: "Add 05BB001" }).click();
  await panel.getByText("BOW RIVER AT BANFF").waitFor();
  return panel;
}

async function tooltipOf(page, panel) {
  await panel.locator(".retrieve-action-hitbox").hover();
  const tip = page.locator("[data-side]").filter({ hasText: /./ }).last();
  await tip.waitFor();
  return (await tip.textContent()).trim();
}

async function shot(page, name) {
  if (process.env.VELTRANE_SHOTS) await page.screenshot({ path: path.join(process.env.VELTRANE_SHOTS, name) });
}

export const tests = {
  "downloading HYDAT says it needs the desktop app": async (t) => {
    await start(t);
    await t.page.getByRole("button", { name: /Data sources/ }).click();
    await t.page.getByRole("button", { name: "Download latest HYDAT" }).click();
    await t.page.getByText("HYDAT installation requires the desktop app").waitFor();
    await shot(t.page, "web-only-refusal-hydat.png");
  },

  "an annual series export says it needs the desktop app, and Local HYDAT is not offered": async (t) => {
    const panel = await retrievalPanel(t);
    await panel.getByRole("button", { name: /^Source: / }).click();
    await panel.getByRole("combobox", { name: "Source" }).click();
    // Without an installed archive the Local HYDAT source cannot be chosen.
    const hydat = t.page.getByRole("option", { name: /Local HYDAT/ });
    assert.equal(await hydat.getAttribute("aria-disabled"), "true");
    await t.page.keyboard.press("Escape");
    await panel.getByRole("combobox", { name: "Record type" }).click();
    await t.page.getByRole("option", { name: /^Annual peaks/ }).click();
    assert.equal(await tooltipOf(t.page, panel), "Annual peaks and statistics export in the desktop app.");
    assert.equal(await panel.getByRole("button", { name: "Export CSV" }).isDisabled(), true);
    await shot(t.page, "web-only-refusal-annual.png");
  },

  "a GeoPackage dropped on the map says it opens in the desktop app": async (t) => {
    await start(t);
    await dropOnMap(t.page, [{ name: "basin.gpkg", bytes: Buffer.from("SQLite format 3\0") }]);
    await t.page.getByText(/^GeoPackage boundaries open in the Veltrane desktop app\./).first().waitFor();
    await shot(t.page, "web-only-refusal-geopackage.png");
  },
};
