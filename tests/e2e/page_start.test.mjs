// The page's start against the real program and the fake upstream: empty catalogues are
// refreshed once each per page load, and a failed refresh shows plain words with the back end's own text under Details.
//
// The harness's login redirect and its first page already load the page, so each test waits
// for what they started, closes the first page, empties the catalogues in the cache and then
// opens the page it watches: to the page that is a fresh start.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import path from "node:path";
import { invoke, watchCalls } from "./kit/bridge.mjs";
import { patient, until as untilWithin } from "./kit/waiting.mjs";

export const args = [];
export const upstream = { stations: 10000, climateStations: 50 };

const LOAD_TIMEOUT_MS = patient(60_000);

const until = (read) => untilWithin(read, LOAD_TIMEOUT_MS);

const catalogRequests = async (fake, collection) =>
  (await fake.requests()).filter(({ target }) => target.startsWith(`/collections/${collection}/items`)).length;

// Waits until the refreshes started by earlier page loads are done: both catalogues filled and
// the upstream quiet.
async function earlierLoadsSettled(page, fake) {
  await until(async () => {
    const [hydrometric, climate] = await Promise.all([
      invoke(page, "catalog_status"),
      invoke(page, "climate_catalog_status"),
    ]);
    return hydrometric.ok?.stationCount > 0 && climate.ok?.stationCount > 0;
  });
  let seen = -1;
  await until(async () => {
    const count = (await fake.requests()).length;
    const quiet = count === seen;
    seen = count;
    if (!quiet) await new Promise((resolve) => setTimeout(resolve, 500));
    return quiet;
  });
}

function emptyCatalogues(shell) {
  const cache = path.join(shell.dataDir, "data", "ca.veltrane.app", "veltrane-cache.sqlite3");
  execFileSync("sqlite3", [cache], {
    input: `BEGIN;
      DELETE FROM stations;
      DELETE FROM climate_swob_links;
      DELETE FROM climate_stations;
      DELETE FROM metadata WHERE key IN ('station_catalog_source', 'climate_station_catalog_source');
      COMMIT;`,
  });
}

// A new page whose calls are watched from its first on: settled() waits until the page has
// taken in every reply, so that a second refresh it were to send has been sent.
async function watchedPage(context, origin) {
  const page = await context.newPage();
  const calls = await watchCalls(page);
  const errors = [];
  page.on("pageerror", (error) => errors.push(error.message));
  // Keeps a later first-run HYDAT dialog out of the way of this page's chrome.
  await page.addInitScript(() => localStorage.setItem("veltrane-hydat-online-only", "true"));
  await page.goto(`${origin}/`);
  const count = (command) => calls.commands().filter((name) => name === command).length;
  return { page, count, errors, settled: () => calls.settled(LOAD_TIMEOUT_MS) };
}

async function freshStart({ page, context, shell, upstream: fake }, prepare = async () => {}) {
  await earlierLoadsSettled(page, fake);
  await page.close();
  emptyCatalogues(shell);
  await prepare();
  await fake.clearRequests();
  return watchedPage(context, shell.origin);
}

export const tests = {
  "empty catalogues are refreshed once from the upstream, and a reload refreshes nothing": async (t) => {
    const { page, count, errors, settled } = await freshStart(t);
    await page.getByText("10,000 stations cached").waitFor({ timeout: LOAD_TIMEOUT_MS });
    await until(async () => (await invoke(page, "climate_catalog_status")).ok?.stationCount === 50);
    await settled();
    assert.equal(count("refresh_station_catalog"), 1);
    assert.equal(count("refresh_climate_catalog"), 1);
    assert.equal(await catalogRequests(t.upstream, "hydrometric-stations"), 1);
    assert.equal(await catalogRequests(t.upstream, "climate-stations"), 1);

    await t.upstream.clearRequests();
    await page.reload();
    await page.getByText("10,000 stations cached").waitFor({ timeout: LOAD_TIMEOUT_MS });
    await settled();
    assert.equal(count("refresh_station_catalog"), 1);
    assert.equal(count("refresh_climate_catalog"), 1);
    assert.equal(await catalogRequests(t.upstream, "hydrometric-stations"), 0);
    assert.equal(await catalogRequests(t.upstream, "climate-stations"), 0);
    assert.deepEqual(errors, []);
    await page.close();
  },

  "a failed refresh shows plain words, the back end's text under Details, until dismissed, and is not sent again": async (t) => {
    const { page, count, errors, settled } = await freshStart(t, () =>
      t.upstream.addFault({ pathPrefix: "/collections/hydrometric-stations", kind: "status", status: 503 }),
    );
    const alert = page.locator(".global-error");
    await alert.waitFor({ timeout: LOAD_TIMEOUT_MS });
    // Plain words, with the back end's own text behind Details.
    await alert.getByText("The data service answered with an error. Try again in a moment.").waitFor();
    await alert.getByRole("button", { name: "Details" }).click();
    const shown = (await alert.locator(".failure-detail").textContent()).trim();
    await settled();
    assert.equal(count("refresh_station_catalog"), 1);

    await alert.getByRole("button", { name: "Dismiss error" }).click();
    await alert.waitFor({ state: "detached" });
    await settled();
    assert.equal(count("refresh_station_catalog"), 1);
    assert.equal(await page.locator('footer [data-status="catalogue"]').textContent(), "0 stations cached");

    // The alert showed the back end's own words: the same refresh, sent by hand, fails with them.
    const again = await invoke(page, "refresh_station_catalog");
    assert.equal(again.error, shown);
    assert.deepEqual(errors, []);
    await page.close();
  },
};
