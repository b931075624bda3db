// The station map and its search against a fake shell object: the map drawn with software WebGL
// over the kit's own style, clicks, the area search, the watershed scope through the dialog and
// through drops, and the palette's texts, keys and filters.
import assert from "node:assert/strict";
import { fakeBackEnd, station } from "../kit/fake_back_end.mjs";
import { mapServiceRequests } from "../kit/map_services.mjs";
import { countColour, hexColour, near, pixelsOf } from "../kit/pixels.mjs";
import { patient, until } from "../kit/waiting.mjs";

const SHOTS = process.env.VELTRANE_SHOTS ?? null;
// The map opens centred here, so a station at this place is drawn at the canvas centre.
const CENTRE = { longitude: -96, latitude: 58 };

const eventually = (check, what) => until(check, patient(10_000), what, 100);

function backEnd(stations, extra = {}) {
  const back = fakeBackEnd({ cached: true, stations });
  return { ...back.commands, ...extra };
}

// Colours around the canvas centre, within a few pixels: an eased move may not land on a whole
// pixel. A cluster's count label covers its centre, so clusters are read a little below it.
async function centrePixels(page, below = 0) {
  const canvas = page.locator(".map-canvas canvas");
  const box = await canvas.boundingBox();
  const shot = await canvas.screenshot();
  const x = Math.round(box.width / 2);
  const y = Math.round(box.height / 2) + below;
  const points = [];
  for (let dy = -4; dy <= 4; dy += 2) for (let dx = -4; dx <= 4; dx += 2) points.push([x + dx, y + dy]);
  return pixelsOf(page, shot, points);
}

async function waitForCentre(page, hex, what, below = 0) {
  let last = null;
  await eventually(
    async () => (last = await centrePixels(page, below)).some((rgb) => near(rgb, hexColour(hex))),
    () => `${what} (last ${last?.[12]})`,
  );
}

// Anything but the bare land of the kit's light style at the centre.
async function waitForDrawn(page) {
  await eventually(async () => !near((await centrePixels(page))[12], hexColour("#f3f1ec"), 6), "the stations drawn");
}

async function clickCentre(page) {
  const box = await page.locator(".map-canvas canvas").boundingBox();
  await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
}

const square = (x0, y0, x1, y1) => [[[x0, y0], [x1, y0], [x1, y1], [x0, y1], [x0, y0]]];
function boundary(name, rings, bbox) {
  return {
    name,
    sourceFormat: "GeoJSON",
    featureCount: 1,
    geojson: { type: "FeatureCollection", features: [{ type: "Feature", properties: {}, geometry: { type: "Polygon", coordinates: rings } }] },
    bbox,
  };
}
// Holds the centre station and one more, but not the far one; fitted, the centre stays.
const BOW = boundary("Bow", square(-96.5, 57.5, -95.5, 58.5), [-96.5, 57.5, -95.5, 58.5]);
const scopeStations = () => [
  station("05BH004", { ...CENTRE, name: "BOW RIVER AT CALGARY" }),
  station("05BH005", { longitude: -95.8, latitude: 58.3 }),
  station("01AA001", { longitude: -70, latitude: 20, province: "NB" }),
];

const searchInput = (page) => page.getByRole("combobox", { name: "Search hydrometric stations" });
const resultNumbers = (page) => page.locator(".station-search-result .station-search-result-number").allTextContents();

export const tests = {
  "the map draws its stations over the routed style, and a point click activates it": async ({ page, open, context }) => {
    await page.emulateMedia({ colorScheme: "light" });
    await open("/", { commands: backEnd([station("05BH004", CENTRE), station("01AA001", { longitude: -70, latitude: 47 })]) });
    await waitForCentre(page, "#608597", "the historical point at the centre");
    const asked = mapServiceRequests(context);
    assert.ok(asked.includes("https://tiles.openfreemap.org/styles/positron"), asked.join("\n"));
    assert.ok(asked.some((url) => url.startsWith("https://maps.geogratis.gc.ca/wms/hydro_network_en?")) === false,
      "the hidden overlay asks for no tiles");
    await eventually(async () => (await page.locator("footer.status-bar").textContent()).includes("2 in viewport"), "the viewport count");

    await clickCentre(page);
    await eventually(async () => (await page.evaluate(() => location.hash)).includes("05BH004"), "the activation");
    // Followed at zoom 9 or more, the far station leaves the viewport.
    await eventually(async () => (await page.locator("footer.status-bar").textContent()).includes("1 in viewport"), "the move to the station");
  },

  ...Object.fromEntries(
    [
      ["answered 404", (route) => route.fulfill({ status: 404, body: "not found" })],
      ["unreachable (offline)", (route) => route.abort("internetdisconnected")],
    ].map(([how, answer]) => [
      `with the base-map style ${how}, the stations are drawn on a plain background and the corner says so`,
      async ({ page, open }) => {
        await page.route("https://tiles.openfreemap.org/styles/**", answer);
        await open("/", { commands: backEnd([station("05BH004", CENTRE), station("01AA001", { longitude: -70, latitude: 47 })]) });
        await waitForCentre(page, "#608597", "the historical point at the centre");
        await page.getByRole("status").filter({ hasText: "Base map unavailable" }).waitFor();
        if (SHOTS) await page.screenshot({ path: `${SHOTS}/base-map-${how.split(" ")[0]}.png` });
        await clickCentre(page);
        await eventually(async () => (await page.evaluate(() => location.hash)).includes("05BH004"), "the activation");
      },
    ]),
  ),

  "with the base-map style answered, the corner says nothing about it": async ({ page, open }) => {
    await open("/", { commands: backEnd([station("05BH004", CENTRE)]) });
    await waitForCentre(page, "#608597", "the historical point at the centre");
    await eventually(async () => !near((await centrePixels(page, 40))[12], hexColour("#e4eaed"), 3), "the routed style under the point");
    assert.equal(await page.getByText("Base map unavailable").count(), 0);
  },

  "an activated station eases into the part of the map the detail and retrieval panels leave clear": async ({ page, open }) => {
    await open("/", { commands: backEnd([station("05BH004", CENTRE)]) });
    await waitForCentre(page, "#608597", "the historical point at the centre");
    await clickCentre(page);
    await page.locator(".data-panel").waitFor();
    const canvas = await page.locator(".map-canvas canvas").boundingBox();
    const detail = await page.locator(".data-panel").boundingBox();
    const retrieval = await page.locator(".retrieval-float").boundingBox();
    const clear = { x: canvas.x, y: canvas.y, width: retrieval.x - canvas.x, height: detail.y - canvas.y };
    // The active point is drawn in amber, 10 px across; a whole point is more than 100 pixels.
    let seen = 0;
    await eventually(
      async () => (seen = await countColour(page, await page.screenshot({ clip: clear }), "#f0a34a", 20)) > 100,
      () => `the active point in the clear part of the map (${seen} pixels)`,
    );
    if (SHOTS) await page.screenshot({ path: `${SHOTS}/ease-clear.png` });
  },

  "after the window shrinks the active station lies whole in the part of the map the panels leave clear, below the header": async ({ page, open }) => {
    await open("/#station=05BH004", { commands: backEnd([station("05BH004", CENTRE)]) });
    await page.locator(".data-panel").waitFor();
    const clearShot = async () => {
      const canvas = await page.locator(".map-canvas canvas").boundingBox();
      const detail = await page.locator(".data-panel").boundingBox();
      const retrieval = await page.locator(".retrieval-float").boundingBox();
      return page.screenshot({ clip: { x: canvas.x, y: canvas.y, width: retrieval.x - canvas.x, height: detail.y - canvas.y } });
    };
    // The active point is 10 px in radius: whole, it is some 300 amber pixels; cut in half, 150.
    const whole = async (what) => {
      let seen = 0;
      await eventually(async () => (seen = await countColour(page, await clearShot(), "#f0a34a", 20)) > 240, () => `${what} (${seen} pixels)`);
    };
    await whole("the active point whole at 1480x900");
    await page.setViewportSize({ width: 1100, height: 700 });
    await whole("the active point whole at 1100x700");
    if (SHOTS) await page.screenshot({ path: `${SHOTS}/shrunk-1100x700.png` });
  },

  "a cluster click zooms in until its members come apart": async ({ page, open, context }) => {
    const many = Array.from({ length: 150 }, (_, i) => station(`05XX${String(i).padStart(3, "0")}`, CENTRE));
    await open("/", { commands: backEnd(many) });
    await waitForCentre(page, "#284e64", "the cluster of 150", 14);
    assert.ok(mapServiceRequests(context).some((url) => url.includes("/fonts/Open%20Sans%20Semibold/")),
      "the count label asks for its glyphs");
    await page.mouse.move(0, 0);
    await clickCentre(page);
    await waitForCentre(page, "#608597", "the points of the expanded cluster");
    assert.equal(await page.locator(".map-area-search-button").count(), 0, "a programmatic move shows no area button");
  },

  "a drag shows the area search, which narrows the search to the visible area": async ({ page, open }) => {
    await open("/", { commands: backEnd(scopeStations()) });
    await waitForDrawn(page);
    const box = await page.locator(".map-canvas canvas").boundingBox();
    await page.mouse.move(box.x + box.width / 2 + 200, box.y + box.height / 2 + 100);
    await page.mouse.down();
    await page.mouse.move(box.x + box.width / 2 + 260, box.y + box.height / 2 + 120, { steps: 8 });
    await page.mouse.up();
    const button = page.locator(".map-area-search-button");
    await button.waitFor();
    assert.equal(await button.textContent(), "Search this map area");
    await button.click();
    await page.getByText("Searching current map area").waitFor();
    assert.equal(await button.count(), 0);
    await searchInput(page).fill("01aa001");
    await page.getByText("No stations match this search in the current map area. Clear the map-area filter to search the full catalogue.").waitFor();
    await page.getByRole("button", { name: "Clear map area" }).click();
    await eventually(async () => (await resultNumbers(page)).join() === "01AA001", "the full catalogue again");
  },

  "a boundary chosen in the dialog scopes the map and the search": async ({ page, open }) => {
    const shell = await open("/", {
      commands: backEnd(scopeStations(), {
        "shell:dialog.open": () => ["/data/a.zip", "/data/bow.geojson"],
        load_watershed_boundary: () => BOW,
      }),
    });
    await waitForDrawn(page);
    await searchInput(page).click();
    await page.getByRole("option", { name: /Use watershed boundary/ }).or(page.getByRole("button", { name: /Use watershed boundary/ })).click();
    const [args] = await shell.waitForCall("load_watershed_boundary");
    assert.deepEqual(args, { path: "/data/bow.geojson" });
    const [dialog] = shell.callsOf("shell:dialog.open");
    assert.deepEqual(dialog.filters.map((filter) => filter.name), ["Watershed boundary", "GeoJSON", "Shapefile", "Shapefile zip", "GeoPackage"]);
    assert.equal(dialog.multiple, true);
    await page.getByText("Bow · 2 gauges").waitFor();
    await page.getByRole("button", { name: "Add all 2 to retrieval" }).waitFor();
    await page.getByText("In watershed", { exact: true }).waitFor();
    await waitForCentre(page, "#d94e40", "the inside station");
    await searchInput(page).click();
    await eventually(async () => (await resultNumbers(page)).join() === "05BH004,05BH005", "the stations in the watershed");
    await page.getByText("Stations in watershed").waitFor();
    await page.getByText("Replace watershed boundary").waitFor();
    if (SHOTS) await page.screenshot({ path: `${SHOTS}/map-boundary-light.png` });

    await page.getByRole("button", { name: "Add all 2 to retrieval" }).click();
    await page.getByRole("button", { name: "All in retrieval" }).waitFor();
    assert.ok(await page.getByRole("button", { name: "All in retrieval" }).isDisabled());
    await page.getByRole("button", { name: "Clear watershed" }).click();
    await eventually(async () => (await page.getByText("In watershed", { exact: true }).count()) === 0, "the cleared boundary");
  },

  "a boundary loaded with warnings names them in the notices strip, over no control, until dismissed or the next load": async ({ page, open }) => {
    const warnings = [
      "Left out: the table lakes holds points, not polygons",
      "The shapefile header gives a length of 50 words, the file holds 62",
    ];
    let answer = () => ({ ...BOW, warnings });
    await open("/", {
      commands: backEnd(scopeStations(), { "shell:dialog.open": () => ["/data/bow.gpkg"], load_watershed_boundary: () => answer() }),
    });
    await waitForDrawn(page);
    const load = async () => {
      // The palette opens on a click into the search box from elsewhere.
      await searchInput(page).evaluate((input) => input.blur());
      await searchInput(page).click();
      await page.getByRole("option", { name: /Use watershed boundary|Replace watershed boundary/ }).or(page.getByRole("button", { name: /Use watershed boundary|Replace watershed boundary/ })).click();
      await page.keyboard.press("Escape");
    };
    const strip = page.locator(".page-notices");
    const notice = strip.getByRole("status").filter({ hasText: "Bow loaded, with warnings:" });
    for (const size of [{ width: 1100, height: 700 }, { width: 1366, height: 768 }, { width: 1920, height: 1080 }]) {
      await page.setViewportSize(size);
      if ((await notice.count()) === 0) await load();
      await page.getByText("Bow · 2 gauges").waitFor();
      await notice.waitFor();
      assert.deepEqual(await notice.locator("li").allTextContents(), warnings);
      // In the strip the workspace starts below: the search box and the zoom buttons stay clear.
      const [box, search] = await Promise.all([notice.boundingBox(), searchInput(page).boundingBox()]);
      assert.ok(box.y + box.height <= search.y, `the notice (to ${box.y + box.height}) above the search (from ${search.y})`);
      if (SHOTS) await page.screenshot({ path: `${SHOTS}/boundary-warnings-${size.width}x${size.height}.png` });
    }
    await notice.getByRole("button", { name: "Dismiss" }).click();
    await eventually(async () => (await notice.count()) === 0, "the dismissed warnings");
    // A load that says nothing beside its boundary leaves the strip empty; one that fails shows
    // its failure, not the earlier load's warnings.
    await load();
    await eventually(async () => (await notice.count()) === 1, "the warnings of the second load");
    answer = () => {
      throw "invalid input: unsupported boundary file format: .txt";
    };
    await load();
    await page.locator(".map-watershed-error").waitFor();
    assert.equal(await notice.count(), 0);
    answer = () => BOW;
    await load();
    await page.getByText("Bow · 2 gauges").waitFor();
    await eventually(async () => (await strip.locator(".page-notice").count()) === 0, "no notices for a load without warnings");
  },

  "drops send the best file, and a failed load keeps the earlier boundary": async ({ page, open }) => {
    let answer = () => BOW;
    const shell = await open("/", { commands: backEnd(scopeStations(), { load_watershed_boundary: () => answer() }) });
    await waitForDrawn(page);
    await shell.emit("shell:drag-drop", { type: "enter", paths: ["/d/a.shp"] });
    await page.getByText("Drop watershed boundary").waitFor();
    assert.equal(await page.locator(".map-region").getAttribute("data-drop-active"), "true");
    await shell.emit("shell:drag-drop", { type: "drop", paths: ["/d/a.shx", "/d/a.dbf", "/d/a.shp"] });
    assert.deepEqual(await shell.waitForCall("load_watershed_boundary"), [{ path: "/d/a.shp" }]);
    assert.equal(await page.locator(".map-region").getAttribute("data-drop-active"), "false");
    await page.getByText("Bow · 2 gauges").waitFor();

    answer = () => {
      throw "invalid input: unsupported boundary file format: .txt";
    };
    await shell.emit("shell:drag-drop", { type: "drop", paths: ["/d/notes.txt"] });
    await page.locator(".map-watershed-error").getByText("unsupported boundary file format: .txt", { exact: true }).waitFor();
    assert.deepEqual(shell.callsOf("load_watershed_boundary")[1], { path: "/d/notes.txt" });
    await page.getByText("Bow · 2 gauges").waitFor();
    await page.getByRole("button", { name: "Dismiss" }).click();
    assert.equal(await page.locator(".map-watershed-error").count(), 0);

    // A rejection with nothing in it.
    answer = () => {
      throw undefined;
    };
    await shell.emit("shell:drag-drop", { type: "drop", paths: ["/d/b.geojson"] });
    await page.getByText("Could not load the watershed boundary.").waitFor();
    await shell.emit("shell:drag-drop", { type: "enter", paths: ["/d/a.shp"] });
    await shell.emit("shell:drag-drop", { type: "leave" });
    assert.equal(await page.locator(".map-drop-hint").count(), 0);

    // A domain switch clears the boundary and its error; the palette starts afresh.
    await page.getByRole("group", { name: "Application domain" }).getByRole("button", { name: "Meteorological" }).click();
    await page.getByRole("combobox", { name: "Search meteorological stations" }).waitFor();
    assert.equal(await page.getByText("Bow · 2 gauges").count(), 0);
    assert.equal(await page.locator(".map-watershed-error").count(), 0);
    assert.equal(await page.getByText("In watershed", { exact: true }).count(), 0);
    assert.equal(await page.locator(".map-region").getAttribute("aria-label"), "Meteorological station map");
  },

  "the search ranks, keeps its list open for the toggles and answers the keys": async ({ page, open }) => {
    const stations = [
      station("A05BH004", { name: "X", ...CENTRE }),
      station("05BH0040", { name: "Y", ...CENTRE, realTime: true }),
      station("05BH004", { name: "Z", ...CENTRE }),
      station("05BB001", { name: "BOW RIVER AT BANFF", ...CENTRE }),
    ];
    await open("/", { commands: backEnd(stations) });
    await page.getByRole("button", { name: "Filter stations, 1 active filter" }).waitFor();
    const input = searchInput(page);
    assert.equal(await input.getAttribute("placeholder"), "Search station ID, name, river, or province");
    await page.locator("header.app-header").click();
    await page.keyboard.press("Control+k");
    await eventually(() => input.evaluate((element) => element === document.activeElement), "the focus after Ctrl+K");
    await page.getByText("Search by area").waitFor();
    await input.fill("  05BH004 ");
    await page.getByText("Best matches").waitFor();
    assert.deepEqual(await resultNumbers(page), ["05BH004", "05BH0040", "A05BH004"]);
    await page.locator(".station-search-result").nth(1).getByText("Live").waitFor();

    await page.locator(".station-search-results").getByRole("button", { name: "Add 05BH0040 to retrieval" }).click();
    await page.locator(".station-search-results").getByRole("button", { name: "Remove 05BH0040 from retrieval" }).waitFor();
    assert.equal(await input.inputValue(), "  05BH004 ");
    assert.ok(await input.evaluate((element) => element === document.activeElement), "the focus stays in the input");

    // The pointer over a row highlights it; Home starts from the top again.
    await page.keyboard.press("Home");
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("Enter");
    await eventually(async () => (await page.evaluate(() => location.hash)).includes("05BH0040"), "the activation by Enter");
    assert.equal(await input.inputValue(), "");
    assert.equal(await page.locator(".station-search-results").count(), 0);

    await input.fill("zzz");
    await page.getByText("No stations match this search and filter set.").waitFor();
    await page.getByRole("button", { name: "Clear station search" }).click();
    assert.equal(await input.inputValue(), "");
    await page.getByText("Recent stations").waitFor();
    assert.deepEqual(await resultNumbers(page), ["05BH0040"]);
    await page.mouse.click(700, 500);
    await eventually(async () => (await page.locator(".station-search-results").count()) === 0, "closing on an outside press");
  },

  "the first match is highlighted as the results change, Enter opens it and Escape closes the list": async ({ page, open }) => {
    const stations = [
      station("05BH004", { name: "BOW RIVER AT CALGARY", ...CENTRE }),
      station("05BH005", { name: "ELBOW RIVER", ...CENTRE }),
      station("05BB001", { name: "BOW RIVER AT BANFF", ...CENTRE }),
    ];
    await open("/", { commands: backEnd(stations) });
    const input = searchInput(page);
    const highlighted = () => page.locator('.station-search-result[data-selected="true"] .station-search-result-number').allTextContents();
    // Each query's first match is highlighted without an arrow key.
    for (const [query, first] of [["05bh", "05BH004"], ["bow", "05BB001"], ["elbow", "05BH005"]]) {
      await input.fill(query);
      await eventually(async () => (await highlighted()).join() === first, () => `the highlight for ${query}`);
    }
    await input.fill("bow");
    await eventually(async () => (await highlighted()).join() === "05BB001", "the highlight for bow again");
    await page.keyboard.press("Enter");
    await eventually(async () => (await page.evaluate(() => location.hash)).includes("05BB001"), "the activation by Enter");
    assert.equal(await input.inputValue(), "");

    await input.fill("05");
    await page.getByText("Best matches").waitFor();
    await page.keyboard.press("Escape");
    await eventually(async () => (await page.locator(".station-search-results").count()) === 0, "closing on Escape");
    assert.equal(await input.inputValue(), "05");
    if (SHOTS) await page.screenshot({ path: `${SHOTS}/search-escape.png` });
  },

  "the filter popover sets the catalogue filters": async ({ page, open }) => {
    const shell = await open("/", { commands: backEnd([station("05BH004", CENTRE)]) });
    await page.getByRole("button", { name: "Filter stations, 1 active filter" }).click();
    await page.getByText("Station filters").waitFor();
    await page.getByText("Filters update map markers and search results.").waitFor();
    assert.equal(await page.getByRole("button", { name: "Reset filters" }).count(), 0);
    await page.getByRole("checkbox", { name: "AB" }).click();
    await eventually(
      () => shell.callsOf("list_stations").some((args) => args.query.provinces.join() === "AB"),
      "the list request with AB",
    );
    await page.getByRole("button", { name: "Filter stations, 2 active filters" }).waitFor();
    await page.getByRole("checkbox", { name: "Active stations" }).click();
    await page.getByRole("button", { name: "Filter stations, 1 active filter" }).waitFor();
    if (SHOTS) await page.screenshot({ path: `${SHOTS}/filters.png` });
    await page.getByRole("button", { name: "Reset filters" }).click();
    await eventually(async () => (await page.getByRole("checkbox", { name: "AB" }).getAttribute("aria-checked")) === "false", "the reset");
  },

  "the overlay toggle is remembered after a reload": async ({ page, open, context }) => {
    await open("/", { commands: backEnd([station("05BH004", CENTRE)]) });
    await waitForDrawn(page);
    const toggle = page.getByRole("checkbox", { name: "Hydrography (NHN)" });
    assert.equal(await toggle.isChecked(), false);
    await toggle.check();
    assert.equal(await page.evaluate(() => localStorage.getItem("veltrane-nhn-overlay")), "1");
    await eventually(() => mapServiceRequests(context).some((url) => url.includes("/wms/hydro_network_en?SERVICE=WMS")), "the overlay tiles");
    const tile = new URL(mapServiceRequests(context).find((url) => url.includes("/wms/")));
    assert.equal(tile.searchParams.get("CRS"), "EPSG:3857");
    assert.equal(tile.searchParams.get("LAYERS"), "hydro_network");
    assert.match(tile.searchParams.get("BBOX"), /^-?[\d.]+,-?[\d.]+,-?[\d.]+,-?[\d.]+$/);
    await page.reload();
    await page.getByRole("checkbox", { name: "Hydrography (NHN)" }).waitFor();
    assert.equal(await page.getByRole("checkbox", { name: "Hydrography (NHN)" }).isChecked(), true);
    await page.getByRole("checkbox", { name: "Hydrography (NHN)" }).uncheck();
    assert.equal(await page.evaluate(() => localStorage.getItem("veltrane-nhn-overlay")), "0");
  },

  "both themes draw the map, and a theme switch draws the stations again": async ({ page, open, context }) => {
    await page.emulateMedia({ colorScheme: "dark" });
    const many = Array.from({ length: 120 }, (_, i) => station(`05XX${String(i).padStart(3, "0")}`, CENTRE));
    await open("/", { commands: backEnd(many) });
    await eventually(() => mapServiceRequests(context).includes("https://tiles.openfreemap.org/styles/fiord"), "the dark style");
    await waitForCentre(page, "#284e64", "the cluster over the dark style", 14);
    assert.equal(await page.locator(".map-cluster-count").count(), 0, "the style's glyphs draw the counts");
    if (SHOTS) await page.screenshot({ path: `${SHOTS}/map-dark.png` });
    await page.getByRole("button", { name: "Switch to light theme" }).click();
    await eventually(() => mapServiceRequests(context).includes("https://tiles.openfreemap.org/styles/positron"), "the light style");
    await waitForCentre(page, "#284e64", "the cluster after the style change", 14);
    if (SHOTS) await page.screenshot({ path: `${SHOTS}/map-light.png` });
  },

  "a station the Active filter hides is named with a way to show it, and Enter opens the filters": async ({ page, open }) => {
    const stations = [
      station("05BH004", { name: "BOW RIVER AT CALGARY", ...CENTRE }),
      station("05HD008", { name: "OLD GAUGE CREEK", status: "Discontinued", ...CENTRE }),
    ];
    // The catalogue's Active filter, as the back end applies it.
    const listStations = ({ query }) => stations.filter((s) => !query.activeOnly || s.status === "Active");
    const shell = await open("/", { commands: backEnd(stations, { list_stations: listStations }) });
    const input = searchInput(page);
    await input.fill("05HD008");
    await page.getByText("05HD008 is hidden by the Active filter.").waitFor();
    // The unfiltered list is the one the page asks for with the filters cleared.
    assert.ok(shell.callsOf("list_stations").some(({ query }) => query.activeOnly === false && query.search === undefined));
    if (SHOTS) await page.screenshot({ path: `${SHOTS}/search-hidden.png` });
    await page.getByRole("button", { name: "Show inactive stations" }).click();
    await eventually(async () => (await resultNumbers(page)).join() === "05HD008", "the hidden station listed");
    await page.getByRole("button", { name: "Filter stations" }).waitFor();
    await page.keyboard.press("Enter");
    await eventually(async () => (await page.evaluate(() => location.hash)).includes("05HD008"), "the activation by Enter");

    // A search nothing matches, filtered or not, keeps its plain answer.
    await input.fill("zzz");
    await page.getByText("No stations match this search and filter set.").waitFor();

    // Enter on the filter button opens the filters, as Space does.
    await page.getByRole("button", { name: "Filter stations" }).focus();
    await page.keyboard.press("Enter");
    await page.getByText("Station filters").waitFor();
  },

  "closing the details gives the focus back to what opened them, or to the search": async ({ page, open }) => {
    await page.emulateMedia({ colorScheme: "light" });
    await open("/", { commands: backEnd([station("05BH004", { ...CENTRE, name: "BOW RIVER AT CALGARY" })]) });
    const focused = () => page.evaluate(() => document.activeElement?.getAttribute("aria-label") ?? document.activeElement?.tagName);
    const close = page.getByRole("button", { name: "Close station details" });
    await waitForCentre(page, "#608597", "the historical point at the centre");
    await clickCentre(page);
    await close.click();
    await eventually(async () => (await focused()) === "Map", () => "the focus on the map");

    await searchInput(page).fill("05BH004");
    await page.keyboard.press("Enter");
    await close.click();
    await eventually(async () => (await focused()) === "Search hydrometric stations", () => "the focus on the search");
  },

  ...Object.fromEntries(
    [
      ["the base map's glyphs unreachable", "https://tiles.openfreemap.org/fonts/**"],
      ["the base map offline", "https://tiles.openfreemap.org/**"],
    ].map(([how, pattern]) => [
      `with ${how}, the clusters still show their counts`,
      async ({ page, open }) => {
        await page.route(pattern, (route) => route.abort("internetdisconnected"));
        const many = Array.from({ length: 120 }, (_, i) => station(`05XX${String(i).padStart(3, "0")}`, CENTRE));
        await open("/", { commands: backEnd(many) });
        await page.locator(".map-cluster-count", { hasText: /^120$/ }).waitFor();
        if (SHOTS) await page.screenshot({ path: `${SHOTS}/map-counts-${how.split(" ").pop()}.png` });
        // The count stays on its circle: a click on it zooms in, as on the drawn label.
        await clickCentre(page);
        await eventually(async () => (await page.locator(".map-cluster-count").count()) === 0, "the cluster opened into its stations");
      },
    ]),
  ),
};
