// The retrieval panels against the fake shell: validation in its order and places, each export's
// request, default name and filter, progress of the own job only, cancel, failures, the result
// card with the opener, and the climate panel's resolutions.
import assert from "node:assert/strict";
import { deferred } from "../kit/fake_shell.mjs";
import { settled } from "../kit/settling.mjs";
import { patient, until } from "../kit/waiting.mjs";
import { climateStation, fakeBackEnd, station } from "../kit/fake_back_end.mjs";

const SHOTS = process.env.VELTRANE_SHOTS ?? null;

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/;
const CSV = [{ name: "Comma-separated values", extensions: ["csv"] }];
const ZIP = [{ name: "Shapefile package", extensions: ["zip"] }];
const HYDAT_INSTALLED = {
  installed: true,
  databasePath: "/data/Hydat.sqlite3",
  releaseDate: "2025-01-15",
  sha256: "00",
  sizeBytes: 1,
};

function result(overrides = {}) {
  return {
    path: "/exports/out.csv",
    metadataPath: "/exports/out.csv.metadata.json",
    rowCount: 1234,
    sha256: "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08",
    exportedStations: ["05BB001"],
    omittedStations: [],
    warnings: [],
    ...overrides,
  };
}

// The hydrometric panel with 05BB001 in the retrieval set; saving answers `savePath`.
async function hydrometric(open, page, { commands = {}, hydat, savePath = "/exports/out.csv" } = {}) {
  const backEnd = fakeBackEnd({ cached: true, hydat, stations: [station("05BB001", { name: "BOW RIVER AT BANFF" })] });
  const shell = await open("/#station=05BB001", {
    commands: { ...backEnd.commands, "shell:dialog.save": () => savePath, query_series: () => [], ...commands },
  });
  const panel = page.getByRole("region", { name: "Retrieval manager" });
  await panel.getByRole("button", { name: "Add 05BB001" }).click();
  await panel.getByText("BOW RIVER AT BANFF").waitFor();
  return { shell, panel };
}

async function climate(open, page, { commands = {}, record = {}, title = "3031093", savePath = "/exports/climate.csv" } = {}) {
  const backEnd = fakeBackEnd({
    cached: true,
    climateStations: [
      climateStation(101, { climateIdentifier: "3031093", name: "CALGARY INTL A", dailyFirstDate: "2000-01-01", dailyLastDate: "2010-12-31", ...record }),
    ],
  });
  const shell = await open("/#station=101", {
    storage: { "veltrane-domain": "meteorological" },
    commands: {
      ...backEnd.commands,
      "shell:dialog.save": () => savePath,
      climate_station_coverage: () => ({ stnId: 101, climateIdentifier: "3031093", daily: null, hourly: null }),
      climate_station_preview: () => ({ stnId: 101, linkedBy: null, points: [], retrievedAt: "2025-03-31T12:00:00+00:00", warning: null }),
      ...commands,
    },
  });
  const panel = page.getByRole("region", { name: "Meteorological retrieval manager" });
  await panel.getByRole("button", { name: `Add ${title}` }).click();
  await panel.getByText("CALGARY INTL A").waitFor();
  return { shell, panel };
}

const exportButton = (panel) => panel.getByRole("button", { name: "Export CSV" });
const startField = (panel) => panel.getByRole("textbox", { name: "Start date" });
const endField = (panel) => panel.getByRole("textbox", { name: "End date" });

async function typeDate(field, text) {
  await field.fill(text);
  await field.press("Tab");
}

async function tooltipOf(page, panel) {
  await panel.locator(".retrieve-action-hitbox").hover();
  const tip = page.locator("[data-side]").filter({ hasText: /./ }).last();
  await tip.waitFor();
  return (await tip.textContent()).trim();
}

const note = (panel, text) => panel.locator(".retrieval-field-note", { hasText: text });

// Opens a select with the mouse and gives the boxes of its field and of its open list.
async function openedSelect(page, trigger) {
  await trigger.click();
  const list = page.getByRole("listbox");
  await list.waitFor();
  // The list box sits in the bordered popup that a user sees; it is measured once it has come
  // to rest, the same in two readings a frame apart.
  const popup = list.locator("xpath=..");
  let box = null;
  await until(async () => {
    const last = box;
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(resolve)));
    box = await popup.boundingBox();
    return last !== null && JSON.stringify(box) === JSON.stringify(last);
  }, undefined, "the open list at rest");
  const boxes = { field: await trigger.boundingBox(), list: box };
  await page.keyboard.press("Escape");
  await list.waitFor({ state: "detached" });
  return boxes;
}

export const tests = {
  "date fields commit normal forms, revert bad text, and the checks block export in their order": async ({ page, open }) => {
    const { panel } = await hydrometric(open, page);
    await typeDate(startField(panel), "2024/3/5");
    assert.equal(await startField(panel).inputValue(), "2024-03-05");
    await typeDate(startField(panel), "2024-02-30");
    assert.equal(await startField(panel).inputValue(), "2024-03-05");
    await startField(panel).fill("");
    await startField(panel).press("Enter");
    assert.equal(await startField(panel).inputValue(), "2024-03-05");
    await startField(panel).fill("2024-2-3x");
    assert.equal(await startField(panel).getAttribute("aria-invalid"), "true");
    await startField(panel).press("Escape");
    await typeDate(startField(panel), "2024-03-05");

    await typeDate(endField(panel), "2024-01-01");
    await note(panel, "Start date must not be after end date.").waitFor();
    assert.equal(await exportButton(panel).isDisabled(), true);
    assert.equal(await tooltipOf(page, panel), "Start date must not be after end date.");

    // No variable is the earlier check; its note stands under the variables.
    await panel.getByRole("group", { name: "Variables" }).getByRole("button", { name: /Discharge/ }).click();
    await note(panel, "Select at least one variable.").waitFor();
    assert.equal(await tooltipOf(page, panel), "Select at least one variable.");
    assert.match(await panel.locator(".retrieval-summary").textContent(), /^1 station · Daily means · No variables · /);

    // A preset is pressed exactly while both dates equal its range, and mends the order.
    await panel.getByRole("group", { name: "Variables" }).getByRole("button", { name: /Water level/ }).click();
    const lastYear = panel.getByRole("group", { name: "Date presets" }).getByRole("button", { name: "Last year" });
    assert.equal(await lastYear.getAttribute("aria-pressed"), "false");
    await lastYear.click();
    assert.equal(await lastYear.getAttribute("aria-pressed"), "true");
    assert.equal(await exportButton(panel).isDisabled(), false);
    assert.equal(await panel.locator(".retrieve-action-hitbox").count(), 0);
    assert.equal(await panel.getByRole("button", { name: "Full record" }).count(), 0);
    assert.match(await panel.locator(".retrieval-summary").textContent(), /· Water level · /);
  },

  "the calendar picks a day into the field": async ({ page, open }) => {
    const { panel } = await hydrometric(open, page);
    await typeDate(startField(panel), "2024-03-05");
    await panel.getByRole("button", { name: /^Open Start calendar, / }).click();
    const calendar = page.locator(".date-popover");
    await calendar.waitFor();
    await calendar.getByRole("button", { name: /March 9th, 2024/ }).click();
    await calendar.waitFor({ state: "detached" });
    assert.equal(await startField(panel).inputValue(), "2024-03-09");
  },

  "a select's list opens under its field, as wide as it, inside the panel": async ({ page, open }) => {
    const { panel } = await hydrometric(open, page);
    await panel.getByRole("button", { name: /^Source: / }).click();
    const edges = await panel.boundingBox();
    for (const name of ["Record type", "Source"]) {
      const { field, list } = await openedSelect(page, panel.getByRole("combobox", { name }));
      assert.ok(Math.abs(list.x - field.x) <= 1, `${name}: the list starts at ${list.x}, its field at ${field.x}`);
      assert.ok(Math.abs(list.width - field.width) <= 1, `${name}: the list is ${list.width} wide, its field ${field.width}`);
      assert.ok(list.y >= field.y + field.height, `${name}: the list covers its field`);
      assert.ok(list.x >= edges.x && list.x + list.width <= edges.x + edges.width, `${name}: the list leaves the panel`);
    }
  },

  "unit values offer 18 months, note Water Office's retention, and refuse Local HYDAT": async ({ page, open }) => {
    const { panel } = await hydrometric(open, page, {
      hydat: HYDAT_INSTALLED,
      commands: {
        station_coverage: () => ({ stationNumber: "05BB001", discharge: { yearFrom: 1950, yearTo: 1990, recordLength: 41 }, level: null }),
      },
    });
    // The coverage moves the dates into the record, and the Full record preset follows it.
    const fullRecord = panel.getByRole("button", { name: "Full record" });
    await fullRecord.waitFor();
    assert.equal(await startField(panel).inputValue(), "1989-12-31");
    await fullRecord.click();
    assert.equal(await startField(panel).inputValue(), "1950-01-01");
    assert.equal(await endField(panel).inputValue(), "1990-12-31");

    assert.equal(await panel.getByRole("button", { name: "Last 18 months" }).count(), 0);
    await panel.getByRole("combobox", { name: "Record type" }).click();
    await page.getByRole("option", { name: /^Unit values/ }).click();
    await panel.getByText(/^Every reading, often hourly or every 5 minutes\. About 18 months, provisional\. Also used by the station chart\.$/).waitFor();
    await panel.getByRole("button", { name: "Last 18 months" }).waitFor();
    await note(panel, "Water Office keeps about 18 months of unit values. Earlier dates in this range come back empty.").waitFor();
    assert.equal(await exportButton(panel).isDisabled(), false);

    await panel.getByRole("button", { name: "Source: Auto (HYDAT, then GeoMet)" }).click();
    await panel.getByText(/^Always Water Office, including when Auto is selected\./).waitFor();
    await panel.getByRole("combobox", { name: "Source" }).click();
    await page.getByRole("option", { name: "Local HYDAT" }).click();
    const toggle = panel.getByRole("button", { name: "Source: Local HYDAT" });
    await toggle.click();
    assert.equal(await toggle.getAttribute("aria-expanded"), "false");
    const hydatNote = "Unit values come from Water Office, not the HYDAT archive. Choose Auto or GeoMet.";
    await note(panel, hydatNote).waitFor();
    assert.equal(await exportButton(panel).isDisabled(), true);
    assert.equal(await tooltipOf(page, panel), hydatNote);
  },

  "a series export sends its request, shows only its own progress, and ends with the result card": async ({ page, open }) => {
    const reply = deferred();
    const { shell, panel } = await hydrometric(open, page, { commands: { export_data: () => reply.promise } });
    await typeDate(startField(panel), "2024-01-01");
    await typeDate(endField(panel), "2024-12-31");
    await panel.getByRole("group", { name: "Variables" }).getByRole("button", { name: /Water level/ }).click();
    await panel.getByRole("group", { name: "Variables" }).getByRole("button", { name: /Discharge/ }).click();
    await panel.getByRole("group", { name: "Variables" }).getByRole("button", { name: /Discharge/ }).click();
    await exportButton(panel).click();

    const [save] = await shell.waitForCall("shell:dialog.save");
    assert.match(save.defaultPath, /(^|[\\/])veltrane_1_stations_2024-01-01_2024-12-31\.csv$/);
    assert.deepEqual(save.filters, CSV);
    const [{ request }] = await shell.waitForCall("export_data");
    assert.match(request.jobId, UUID);
    assert.deepEqual(request, {
      jobId: request.jobId,
      path: "/exports/out.csv",
      data: {
        stationNumbers: ["05BB001"],
        startDate: "2024-01-01",
        endDate: "2024-12-31",
        variables: ["level", "discharge"],
        source: "auto",
        recordType: "dailyMeans",
      },
    });

    const progress = panel.locator(".job-progress");
    await progress.getByText("Preparing export").waitFor();
    assert.equal(await progress.getByText("EXPORT", { exact: true }).count(), 1);
    assert.equal(await progress.locator("progress").evaluate((bar) => bar.matches(":indeterminate")), true);
    assert.equal(await exportButton(panel).isDisabled(), true);
    await panel.getByRole("button", { name: "Station export" }).click();
    assert.equal(await page.getByRole("menuitem", { name: "Station metadata (CSV)" }).getAttribute("aria-disabled"), "true");
    await page.keyboard.press("Escape");

    await shell.emit("job-progress", { jobId: "hydat-job", phase: "download", completed: 5, total: 9, message: "Downloading HYDAT" });
    await shell.emit("job-progress", { jobId: request.jobId, phase: "query", completed: 1, total: 3, message: "Retrieving 05BB001" });
    await progress.getByText("Retrieving 05BB001").waitFor();
    assert.equal(await panel.getByText("Downloading HYDAT").count(), 0);
    assert.equal(await progress.getByText("QUERY", { exact: true }).count(), 1);
    assert.deepEqual(await progress.locator("progress").evaluate((bar) => [bar.value, bar.max]), [1, 3]);
    await shell.emit("job-progress", { jobId: request.jobId, phase: "complete", completed: 3, total: 3, message: "Export complete" });

    reply.resolve(result());
    const card = panel.locator(".export-result");
    await card.getByText("Export complete · 1,234 rows · 1 station").waitFor();
    assert.equal(await progress.count(), 0);
    assert.equal(await panel.getByRole("button", { name: "Cancel job" }).count(), 0);
    // Events after the reply belong to no job of the panel.
    await shell.emit("job-progress", { jobId: request.jobId, phase: "write", completed: 0, total: 1, message: "Late event" });
    await settled(page);
    assert.equal(await panel.getByText("Late event").count(), 0);

    const details = card.getByRole("button", { name: "Details" });
    assert.equal(await details.getAttribute("aria-expanded"), "false");
    assert.equal(await card.getByText(/^SHA-256 /).count(), 0);
    await details.click();
    assert.equal(await details.getAttribute("aria-expanded"), "true");
    await card.getByText("SHA-256 9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08").waitFor();
    assert.equal(await card.getByTitle("/exports/out.csv.metadata.json").textContent(), "/exports/out.csv.metadata.json");

    await card.getByRole("button", { name: "Open file" }).click();
    assert.deepEqual(await shell.waitForCall("shell:opener.open_path"), [{ path: "/exports/out.csv" }]);
    await card.getByRole("button", { name: "Show in folder" }).click();
    assert.deepEqual(await shell.waitForCall("shell:opener.show_in_folder"), [{ paths: ["/exports/out.csv"] }]);

    // The detail panel's chart is fetched ahead for the active station.
    const [prefetch] = await shell.waitForCall("query_series");
    assert.deepEqual(prefetch.request.variables, ["discharge", "level"]);
    assert.deepEqual(prefetch.request.stationNumbers, ["05BB001"]);

    // An emptied set empties the job section.
    await panel.getByRole("button", { name: "Remove 05BB001 from retrieval" }).click();
    await panel.getByText("No stations yet").waitFor();
    assert.equal(await panel.locator(".retrieval-job").count(), 0);
  },

  "cancel clears the job at once and says Export cancelled, not the back end's failure text": async ({ page, open }) => {
    const reply = deferred();
    const { shell, panel } = await hydrometric(open, page, { commands: { export_data: () => reply.promise } });
    await exportButton(panel).click();
    const [{ request }] = await shell.waitForCall("export_data");
    await panel.getByRole("button", { name: "Cancel job" }).click();
    assert.equal(await panel.getByRole("button", { name: "Cancel job" }).count(), 0);
    assert.deepEqual(await shell.waitForCall("cancel_job"), [{ jobId: request.jobId }]);
    // Still one export at a time until the back end answers.
    assert.equal(await exportButton(panel).isDisabled(), true);
    await shell.emit("job-progress", { jobId: request.jobId, phase: "write", completed: 1, total: 2, message: "Writing" });

    // The progress of the given-up job goes at once; the cancel is a note, not a failure.
    const note = panel.locator(".job-cancelled");
    await note.getByText("Export cancelled").waitFor();
    assert.equal(await panel.locator(".job-progress").count(), 0);
    reply.reject("job was cancelled");
    await until(async () => !(await exportButton(panel).isDisabled()), patient(10_000), "the export button back");
    assert.equal(await note.getByText("Export cancelled").count(), 1);
    assert.equal(await panel.locator(".retrieval-inline-alert").count(), 0);
    assert.equal(await panel.getByText("Writing").count(), 0);
  },

  "station metadata exports: names, filters, requests, a cancelled dialog and a failure": async ({ page, open }) => {
    let savePath = null;
    const { shell, panel } = await hydrometric(open, page, {
      commands: {
        "shell:dialog.save": () => savePath,
        export_station_metadata: ({ request }) => {
          if (request.format === "csv") throw "network request failed: Couldn't connect to server";
          return result({ path: "/exports/meta.zip", rowCount: 1, warnings: [] });
        },
      },
    });
    const menuItem = async (name) => {
      await panel.getByRole("button", { name: "Station export" }).click();
      await page.getByRole("menuitem", { name }).click();
    };

    await menuItem("Station metadata (CSV)");
    const [cancelled] = await shell.waitForCall("shell:dialog.save");
    assert.match(cancelled.defaultPath, /(^|[\\/])veltrane_1_stations_metadata\.csv$/);
    assert.deepEqual(cancelled.filters, CSV);
    await settled(page);
    assert.equal(shell.callsOf("export_station_metadata").length, 0);
    assert.equal(await panel.locator(".retrieval-job").count(), 0);

    savePath = "/exports/meta.csv";
    await menuItem("Station metadata (CSV)");
    const [failed] = await shell.waitForCall("export_station_metadata");
    assert.match(failed.request.jobId, UUID);
    assert.deepEqual({ ...failed.request, jobId: null }, { jobId: null, path: "/exports/meta.csv", stationNumbers: ["05BB001"], format: "csv" });
    // One failure, in plain words; the back end's own text on demand.
    const alert = panel.locator(".retrieval-inline-alert");
    await alert.getByText("The data service could not be reached. Check the connection and try again.").waitFor();
    assert.equal(await alert.getByText("network request failed: Couldn't connect to server").count(), 0);
    await alert.getByRole("button", { name: "Details" }).click();
    await alert.getByText("network request failed: Couldn't connect to server").waitFor();
    // The failed job has left the running list.
    assert.equal(await panel.locator(".job-progress").count(), 0);
    assert.equal(await panel.getByRole("button", { name: "Cancel job" }).count(), 0);

    savePath = "/exports/meta.zip";
    await menuItem("Station metadata (Shapefile ZIP)");
    const saves = await shell.waitForCall("shell:dialog.save", 3);
    assert.match(saves[2].defaultPath, /(^|[\\/])veltrane_1_stations_metadata\.zip$/);
    assert.deepEqual(saves[2].filters, ZIP);
    const [, zipped] = await shell.waitForCall("export_station_metadata", 2);
    assert.equal(zipped.request.format, "shapefile");
    await panel.locator(".export-result").getByText("Export complete · 1 row · 1 station").waitFor();
    assert.equal(await panel.locator(".retrieval-inline-alert").count(), 0);
  },

  "a metadata export of three stations counts them from its rows, as the back end leaves its lists empty": async ({ page, open }) => {
    const ids = ["05BB001", "05BH004", "05BH005"];
    const backEnd = fakeBackEnd({ cached: true, stations: ids.map((id) => station(id)) });
    await open("/", {
      commands: {
        ...backEnd.commands,
        "shell:dialog.save": () => "/exports/meta.csv",
        export_station_metadata: ({ request }) => result({ path: request.path, rowCount: request.stationNumbers.length, exportedStations: [] }),
      },
    });
    const panel = page.getByRole("region", { name: "Retrieval manager" });
    await page.getByRole("combobox", { name: "Search hydrometric stations" }).fill("05b");
    for (const id of ids) await page.getByRole("button", { name: `Add ${id} to retrieval` }).click();
    await panel.getByRole("button", { name: "Station export" }).click();
    await page.getByRole("menuitem", { name: "Station metadata (CSV)" }).click();
    const card = panel.locator(".export-result");
    await card.waitFor();
    if (SHOTS) await page.screenshot({ path: `${SHOTS}/metadata-count.png` });
    assert.equal(await card.locator("div").first().textContent(), "Export complete · 3 rows · 3 stations");
  },

  "a save dialog that fails starts no job and says why": async ({ page, open }) => {
    const { shell, panel } = await hydrometric(open, page, {
      commands: {
        "shell:dialog.save": () => {
          throw "the dialog could not be shown";
        },
      },
    });
    await exportButton(panel).click();
    await panel.locator(".retrieval-inline-alert").getByText("the dialog could not be shown").waitFor();
    assert.equal(shell.callsOf("export_data").length, 0);
    assert.equal(await panel.locator(".retrieval-job").count(), 0);
    assert.equal(await exportButton(panel).isDisabled(), false);
  },

  "the launcher keeps the settings, and a result with gaps lists its warnings": async ({ page, open }) => {
    const { panel } = await hydrometric(open, page, {
      commands: {
        export_data: () =>
          result({ rowCount: 10, exportedStations: [], omittedStations: ["05BB001"], warnings: ["05BB001: no data in range"] }),
      },
    });
    await typeDate(startField(panel), "2023-06-01");
    await panel.getByRole("button", { name: "Close retrieval panel" }).click();
    const launcher = page.locator(".retrieval-launcher");
    assert.equal((await launcher.textContent()).trim(), "Retrieval1");
    await launcher.click();
    assert.equal(await startField(panel).inputValue(), "2023-06-01");

    await exportButton(panel).click();
    const card = panel.locator(".export-result");
    await card.getByText("Export complete with gaps · 10 rows · 0 stations").waitFor();
    assert.equal(await card.locator(".export-result-warning").textContent(), "05BB001: no data in range");
  },

  "the climate panel: hourly note, variables in the order switched on, and a series export": async ({ page, open }) => {
    const reply = deferred();
    const { shell, panel } = await climate(open, page, { commands: { export_climate_data: () => reply.promise } });
    const resolution = panel.getByRole("group", { name: "Resolution" });
    await resolution.getByRole("button", { name: "Hourly" }).click();
    await panel.getByText("0 of 1 selected stations advertise hourly coverage. Others are skipped.").waitFor();
    assert.equal(await panel.getByRole("checkbox").count(), 10);
    assert.equal(await panel.getByRole("checkbox", { checked: true }).count(), 1);
    await panel.getByRole("button", { name: "Source: ECCC climate archive" }).click();
    await panel.getByText("ECCC climate-hourly. Recent SWOB values stay in the station chart.").waitFor();
    assert.equal(await exportButton(panel).isDisabled(), false);
    assert.equal(await panel.getByRole("button", { name: "Full record" }).count(), 0);

    await resolution.getByRole("button", { name: "Daily" }).click();
    assert.equal(await panel.getByRole("checkbox").count(), 13);
    await panel.getByRole("button", { name: "None" }).click();
    await note(panel, "Select at least one variable.").waitFor();
    await panel.getByRole("checkbox", { name: /Max temp/ }).click();
    await panel.getByRole("checkbox", { name: /Mean temp/ }).click();
    assert.match(await panel.locator(".retrieval-summary").textContent(), /^1 station · Daily · Mean temp, Max temp · /);

    await panel.getByRole("button", { name: "Full record" }).click();
    assert.equal(await startField(panel).inputValue(), "2000-01-01");
    assert.equal(await endField(panel).inputValue(), "2010-12-31");
    await exportButton(panel).click();
    const [save] = await shell.waitForCall("shell:dialog.save");
    assert.match(save.defaultPath, /(^|[\\/])veltrane_climate_daily_1_stations_2000-01-01_2010-12-31\.csv$/);
    assert.deepEqual(save.filters, CSV);
    const [{ request }] = await shell.waitForCall("export_climate_data");
    assert.deepEqual({ ...request, jobId: null }, {
      jobId: null,
      path: "/exports/climate.csv",
      data: {
        stnIds: [101],
        startDate: "2000-01-01",
        endDate: "2010-12-31",
        resolution: "daily",
        variables: ["maxTemp", "meanTemp"],
        source: "climateDaily",
      },
    });
    await panel.locator(".job-progress").getByText("Preparing climate export").waitFor();
    await shell.emit("job-progress", { jobId: request.jobId, phase: "complete", completed: 4, total: 4, message: "Export complete" });
    reply.resolve(result({ path: "/exports/climate.csv", rowCount: 4018, exportedStations: ["101"] }));
    await panel.locator(".export-result").getByText("Export complete · 4,018 rows · 1 station").waitFor();
    const progress = panel.locator(".job-progress");
    assert.equal(await progress.getByText("COMPLETE", { exact: true }).count(), 1);
    assert.deepEqual(await progress.locator("progress").evaluate((bar) => [bar.value, bar.max]), [4, 4]);

    // The climate panel keeps its last result when the set empties.
    await panel.getByRole("button", { name: "Remove 3031093 from retrieval" }).click();
    await panel.getByText("No stations yet").waitFor();
    await panel.locator(".export-result").waitFor();
  },

  "climate station metadata, hourly stations counted and a station without identifier": async ({ page, open }) => {
    const { shell, panel } = await climate(open, page, {
      record: { climateIdentifier: null, hourlyFirstDate: "2001-01-01", hourlyLastDate: "2001-12-31T23:00:00" },
      savePath: "/exports/climate.zip",
      title: "STN 101",
      commands: { export_climate_station_metadata: () => result({ path: "/exports/climate.zip", rowCount: 1 }) },
    });
    await panel.locator(".retrieval-station-row").getByText("STN 101").waitFor();
    await panel.getByRole("group", { name: "Resolution" }).getByRole("button", { name: "Hourly" }).click();
    await panel.getByText("1 of 1 selected stations advertise hourly coverage. Others are skipped.").waitFor();
    await panel.getByRole("button", { name: "Full record" }).click();
    assert.equal(await endField(panel).inputValue(), "2001-12-31");

    await panel.getByRole("button", { name: "Station export" }).click();
    await page.getByRole("menuitem", { name: "Station metadata (Shapefile ZIP)" }).click();
    const [save] = await shell.waitForCall("shell:dialog.save");
    assert.match(save.defaultPath, /(^|[\\/])veltrane_climate_1_stations_metadata\.zip$/);
    assert.deepEqual(save.filters, ZIP);
    const [{ request }] = await shell.waitForCall("export_climate_station_metadata");
    assert.deepEqual({ ...request, jobId: null }, { jobId: null, path: "/exports/climate.zip", stnIds: [101], format: "shapefile" });
    await panel.locator(".job-progress").getByText("Preparing climate station metadata export").waitFor();
    await panel.locator(".export-result").waitFor();
  },

  "an export of no rows is warned of before and after, and a file the system cannot open says so": async ({ page, open }) => {
    const { shell, panel } = await hydrometric(open, page, {
      hydat: HYDAT_INSTALLED,
      commands: {
        station_coverage: () => ({ stationNumber: "05BB001", discharge: null, level: { yearFrom: 1912, yearTo: 1924, recordLength: 13 } }),
        export_data: () => result({ rowCount: 0, exportedStations: [] }),
        "shell:opener.open_path": () => {
          throw "no application is registered for this file type";
        },
        "shell:opener.show_in_folder": () => {
          throw "no file manager";
        },
      },
    });
    // The level-only station puts the panel on level with its chart; the user asks for discharge.
    const variables = panel.getByRole("group", { name: "Variables" });
    await until(async () => (await variables.getByRole("button", { name: /Water level/ }).getAttribute("aria-pressed")) === "true", undefined, "the panel on level");
    await variables.getByRole("button", { name: /Discharge/ }).click();
    await variables.getByRole("button", { name: /Water level/ }).click();
    await typeDate(startField(panel), "1913-01-01");
    await typeDate(endField(panel), "1913-12-31");
    // Under Auto, GeoMet may supply what HYDAT lacks: no warning until HYDAT alone is chosen.
    await panel.getByRole("button", { name: "Source: Auto (HYDAT, then GeoMet)" }).click();
    await settled(page);
    assert.equal(await panel.locator(".retrieval-field-note", { hasText: "HYDAT" }).count(), 0);
    await panel.getByRole("combobox", { name: "Source" }).click();
    await page.getByRole("option", { name: "Local HYDAT" }).click();
    await note(panel, "05BB001 has no discharge in 1913 in HYDAT: the export would write no rows for it.").waitFor();
    await panel.getByRole("button", { name: "Water level" }).click();
    await note(panel, "05BB001 has no discharge in 1913 in HYDAT.").waitFor();
    await panel.getByRole("button", { name: "Discharge" }).click();
    await until(async () => (await panel.locator(".retrieval-field-note", { hasText: "HYDAT" }).count()) === 0, undefined, "the note gone");
    await panel.getByRole("button", { name: "Discharge" }).click();

    await exportButton(panel).click();
    const card = panel.locator(".export-result");
    await card.getByText("Export complete · 0 rows · 0 stations").waitFor();
    await card.getByText("No rows were written: the stations have no values for the chosen variables and dates. Check the chosen variables and the date range.").waitFor();
    await card.getByRole("button", { name: "Open file" }).click();
    await shell.waitForCall("shell:opener.open_path");
    await card.getByText("The system has no program to open this file. Use Show in folder, or open it from your files.").waitFor();
    await card.getByRole("button", { name: "Show in folder" }).click();
    await card.getByText("The system could not show this file in a folder. Its path is under Details.").waitFor();
    if (SHOTS) await panel.screenshot({ path: `${SHOTS}/export-nothing.png` });
  },
};
