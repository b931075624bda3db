// The page's chrome against a fake shell object: theme, domain, address, embed mode, the About
// dialog, the window controls and the catalogue state in the header and status bar.
import assert from "node:assert/strict";
import { deferred } from "../kit/fake_shell.mjs";
import { climateStation, fakeBackEnd, station } from "../kit/fake_back_end.mjs";
import { projectVersion } from "../../../tools/project-version.mjs";
import { eventually } from "../kit/waiting.mjs";
import { routeCollection, servePlainly } from "../kit/static_page.mjs";

const cachedBackEnd = () =>
  fakeBackEnd({
    cached: true,
    stations: [station("05BB001"), station("05BH004")],
    climateStations: [climateStation(51442)],
  });

const address = (page) => page.evaluate(() => location.pathname + location.search + location.hash);
const storage = (page, key) => page.evaluate((name) => localStorage.getItem(name), key);
const rootTheme = (page) =>
  page.evaluate(() => [document.documentElement.dataset.theme, document.documentElement.classList.contains("dark")]);
const statusTexts = (page) => page.locator("footer.status-bar > span").allTextContents();

export const tests = {
  "the theme follows the system at first, then the stored choice": async ({ page, open }) => {
    await page.emulateMedia({ colorScheme: "light" });
    await open("/", { commands: cachedBackEnd().commands });
    assert.deepEqual(await rootTheme(page), ["light", false]);
    assert.equal(await storage(page, "veltrane-theme"), "light");

    await page.getByRole("button", { name: "Switch to dark theme" }).click();
    assert.deepEqual(await rootTheme(page), ["dark", true]);
    assert.equal(await storage(page, "veltrane-theme"), "dark");

    // A stored theme wins over the system from now on.
    await page.reload();
    await page.getByRole("button", { name: "Switch to light theme" }).waitFor();
    assert.deepEqual(await rootTheme(page), ["dark", true]);
    await page.getByRole("button", { name: "Switch to light theme" }).click();
    assert.equal(await storage(page, "veltrane-theme"), "light");
  },

  "without a preference for light the page starts dark": async ({ page, open }) => {
    await page.emulateMedia({ colorScheme: "dark" });
    await open("/", { commands: cachedBackEnd().commands });
    assert.deepEqual(await rootTheme(page), ["dark", true]);
    assert.equal(await storage(page, "veltrane-theme"), "dark");
  },

  "the domain switch is stored and survives a reload": async ({ page, open }) => {
    await open("/", { commands: cachedBackEnd().commands });
    const group = page.getByRole("group", { name: "Application domain" });
    const hydro = group.getByRole("button", { name: "Hydrometric" });
    const meteo = group.getByRole("button", { name: "Meteorological" });
    assert.equal(await hydro.getAttribute("aria-pressed"), "true");
    assert.equal(await storage(page, "veltrane-domain"), "hydrometric");
    await page.getByRole("button", { name: /Data sources/ }).waitFor();

    await meteo.click();
    assert.equal(await meteo.getAttribute("aria-pressed"), "true");
    assert.equal(await storage(page, "veltrane-domain"), "meteorological");
    assert.equal(await page.getByRole("button", { name: /Data sources/ }).count(), 0);
    await eventually(async () => (await statusTexts(page)).slice(-2), [
      "ECCC climate-daily / climate-hourly",
      "SWOB real-time",
    ]);

    // Pressing the pressed item changes nothing.
    await meteo.click();
    assert.equal(await meteo.getAttribute("aria-pressed"), "true");

    await page.reload();
    await page.getByRole("region", { name: "Meteorological station map" }).waitFor();
    assert.equal(await meteo.getAttribute("aria-pressed"), "true");
  },

  "the station fragment is read at start and rewritten by a domain switch": async ({ page, open }) => {
    await open("/?x=1#station=05BB001", { commands: cachedBackEnd().commands });
    const group = page.getByRole("group", { name: "Application domain" });
    assert.equal(await group.getByRole("button", { name: "Hydrometric" }).getAttribute("aria-pressed"), "true");
    assert.equal(await address(page), "/?x=1#station=05BB001");
    // The detail panel's place opens for the station once the list holds it.
    await page.locator(".data-panel").getByText("05BB001", { exact: true }).waitFor();
    assert.match(await page.locator("main").getAttribute("class"), /\bpanel-open\b/);

    await group.getByRole("button", { name: "Meteorological" }).click();
    await eventually(() => address(page), "/?x=1");
    await group.getByRole("button", { name: "Hydrometric" }).click();
    await eventually(() => address(page), "/?x=1#station=05BB001");
  },

  "embed mode shows no retrieval panel and no retrieval count": async ({ page, open }) => {
    await open("/?embed=1", { commands: cachedBackEnd().commands });
    await eventually(async () => (await statusTexts(page)).slice(1, 3), ["2 stations cached", "2 in viewport"]);
    assert.match(await page.locator("main").getAttribute("class"), /\bembed-mode\b/);
    assert.equal((await statusTexts(page)).some((text) => text.includes("in retrieval set")), false);
    assert.equal(await page.locator(".retrieval-float, .retrieval-launcher").count(), 0);
    await page.getByRole("group", { name: "Application domain" }).getByRole("button", { name: "Meteorological" }).click();
    assert.equal(await page.locator(".retrieval-float, .retrieval-launcher").count(), 0);
    assert.equal(await address(page), "/?embed=1");
  },

  "outside embed mode the retrieval place and count show": async ({ page, open }) => {
    await open("/", { commands: cachedBackEnd().commands });
    await page.getByRole("region", { name: "Retrieval manager" }).waitFor();
    await eventually(async () => (await statusTexts(page)).slice(0, 4), [
      `Veltrane ${projectVersion()}`,
      "2 stations cached",
      "2 in viewport",
      "0 in retrieval set",
    ]);
    assert.deepEqual((await statusTexts(page)).slice(-2), ["HYDAT not installed · GeoMet only", "ECCC GeoMet"]);
  },

  "the About dialog shows its texts and closes every way": async ({ page, open }) => {
    await open("/", { commands: cachedBackEnd().commands });
    const about = page.getByRole("button", { name: "About", exact: true });
    const dialog = page.getByRole("dialog", { name: `Veltrane ${projectVersion()}` });

    await about.click();
    await dialog.waitFor();
    assert.equal(await dialog.locator(".eyebrow").first().textContent(), "Application");
    assert.equal(await dialog.locator('img[src="/favicon.png"]').getAttribute("alt"), "");
    const text = await dialog.innerText();
    for (const expected of [
      "Open-source hydrometric and meteorological workstation for Canada.",
      "Veltrane is not affiliated with or endorsed by Environment and Climate Change Canada or the Water Survey of Canada.",
      "Hydrometric stations, real-time observations, HYDAT archive, and Water Office provisional daily means: Water Survey of Canada / Environment and Climate Change Canada (Open Government Licence – Canada; ECCC Data Servers End-use Licence 2.1 for GeoMet services).",
      "Climate stations, climate-daily / climate-hourly, and SWOB: Environment and Climate Change Canada (Open Government Licence – Canada; ECCC Data Servers End-use Licence 2.1 for GeoMet services).",
      "Basemap: \u00a9 OpenStreetMap contributors (ODbL).",
      "Optional hydrography: National Hydro Network (NHN), Natural Resources Canada (Open Government Licence – Canada).",
      "No telemetry. Network use is limited to ECCC GeoMet, the official HYDAT host, the Water Office real-time CSV service, OpenFreeMap basemap tiles, MapLibre glyphs, and NRCan NHN when the overlay is enabled. Local data is stored under %APPDATA%\\ca.veltrane.app\\ on Windows or ~/.local/share/ca.veltrane.app/ on Linux.",
    ]) {
      assert.ok(text.includes(expected), `the dialog lacks: ${expected}`);
    }
    assert.deepEqual(await dialog.locator("code").allTextContents(), [
      "%APPDATA%\\ca.veltrane.app\\",
      "~/.local/share/ca.veltrane.app/",
    ]);
    assert.match(text, /DATA CREDITS|Data credits/);

    // A press inside stays open; Escape, the backdrop, the close button and "Close" close it.
    await dialog.getByText("Open-source hydrometric").click();
    assert.equal(await dialog.isVisible(), true);
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });

    await about.click();
    await page.mouse.click(20, 450);
    await dialog.waitFor({ state: "detached" });

    await about.click();
    await dialog.getByRole("button", { name: "Close about dialog" }).click();
    await dialog.waitFor({ state: "detached" });

    await about.click();
    await dialog.getByRole("button", { name: "Close", exact: true }).click();
    await dialog.waitFor({ state: "detached" });
  },

  "the window controls call their shell commands": async ({ page, open }) => {
    const shell = await open("/", { commands: cachedBackEnd().commands });
    const controls = page.locator(".window-controls");
    await controls.getByRole("button", { name: "Minimize" }).click();
    await shell.waitForCall("shell:window.minimize");

    await controls.getByRole("button", { name: "Maximize" }).click();
    await shell.waitForCall("shell:window.toggle_maximize");
    await controls.getByRole("button", { name: "Restore" }).waitFor();
    await controls.getByRole("button", { name: "Restore" }).click();
    await controls.getByRole("button", { name: "Maximize" }).waitFor();

    await controls.getByRole("button", { name: "Close" }).click();
    await shell.waitForCall("shell:window.close");
    assert.deepEqual(shell.callsOf("shell:window.close"), [{}]);
  },

  "the drag region drags on a press and maximizes on a double click": async ({ page, open }) => {
    const shell = await open("/", { commands: cachedBackEnd().commands });
    const region = page.locator("[data-shell-drag-region]");
    const box = await region.boundingBox();
    assert.ok(box.width >= 24, `the drag region is ${box.width} px wide`);
    await region.dblclick();
    await shell.waitForCall("shell:window.start_dragging");
    await shell.waitForCall("shell:window.toggle_maximize");
    await page.locator(".window-controls").getByRole("button", { name: "Restore" }).waitFor();
    // Presses on the header's controls are not drags.
    const drags = shell.callsOf("shell:window.start_dragging").length;
    await page.getByRole("button", { name: "About", exact: true }).click();
    await page.keyboard.press("Escape");
    assert.equal(shell.callsOf("shell:window.start_dragging").length, drags);
  },

  "Sync refreshes the current domain's catalogue and shows it running": async ({ page, open }) => {
    const backEnd = cachedBackEnd();
    const reply = deferred();
    backEnd.commands.refresh_climate_catalog = () => reply.promise;
    const shell = await open("/", { commands: backEnd.commands, storage: { "veltrane-domain": "meteorological" } });
    await eventually(async () => (await statusTexts(page))[1], "1 station cached");
    const sync = page.getByRole("button", { name: "Sync", exact: true });
    await sync.click();
    const syncing = page.getByRole("button", { name: "Syncing…" });
    await syncing.waitFor();
    assert.equal(await syncing.isDisabled(), true);
    await eventually(async () => (await statusTexts(page))[1], "Synchronizing ECCC climate station catalogue");
    assert.equal(await page.locator(".status-dot.is-busy").count(), 1);

    backEnd.climate.upstream = [climateStation(1), climateStation(2), climateStation(3)];
    backEnd.climate.loaded = backEnd.climate.upstream;
    reply.resolve({ stationCount: 3, lastUpdated: null, source: "ECCC GeoMet climate-stations", stale: false });
    await sync.waitFor();
    await eventually(async () => (await statusTexts(page))[1], "3 stations cached");
    assert.equal(shell.callsOf("refresh_climate_catalog").length, 1);
    assert.equal(shell.callsOf("refresh_station_catalog").length, 0);
  },

  "the Data sources badge follows the HYDAT status": async ({ page, open }) => {
    const installed = { installed: true, databasePath: "/h/Hydat.sqlite3", releaseDate: "2025-01-15", sha256: "ab", sizeBytes: 1 };
    const backEnd = fakeBackEnd({ cached: true, stations: [station("05BB001")], hydat: installed });
    await open("/", { commands: backEnd.commands });
    await page.getByRole("button", { name: "Data sources Ready" }).waitFor();
    await eventually(async () => (await statusTexts(page)).slice(-2), ["HYDAT 2025-01-15", "ECCC GeoMet"]);
  },

  "outside the shell there are no window controls and the catalogue comes from GeoMet": async ({ page, context, origin, open }) => {
    await servePlainly(context, origin);
    const stations = ["01AA001", "01AA002", "01AA003"].map((number) => ({
      type: "Feature",
      geometry: { type: "Point", coordinates: [-100, 50] },
      properties: { STATION_NUMBER: number, STATION_NAME: number, PROV_TERR_STATE_LOC: "AB", STATUS_EN: "Active" },
    }));
    await routeCollection(context, "hydrometric-stations", stations, 2);
    await routeCollection(context, "climate-stations", [], 10);
    await routeCollection(context, "swob-stations", [], 10);
    await open("/", { desktop: false });
    await page.getByText("3 stations cached").waitFor();
    assert.equal(await page.locator(".window-controls").count(), 0);
    assert.equal(await page.getByRole("button", { name: "Minimize" }).count(), 0);
  },

  "the page icons and the header logo are served": async ({ page, open, origin }) => {
    await open("/", { commands: cachedBackEnd().commands });
    const logo = page.getByRole("img", { name: "Veltrane" });
    await logo.waitFor();
    assert.equal(await logo.evaluate((image) => image.complete && image.naturalWidth), 1024);
    const links = await page.locator("link[rel~=icon], link[rel=apple-touch-icon]").evaluateAll((nodes) =>
      nodes.map((node) => node.getAttribute("href")),
    );
    assert.deepEqual(links, ["/favicon.png", "/favicon-32.png", "/apple-touch-icon.png"]);
    for (const [file, size] of [["/favicon.png", 48], ["/favicon-32.png", 32], ["/apple-touch-icon.png", 180]]) {
      const width = await page.evaluate(async (url) => {
        const image = new Image();
        image.src = url;
        await image.decode();
        return image.naturalWidth;
      }, origin + file);
      assert.equal(width, size, file);
    }
  },
};
