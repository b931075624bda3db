// What the detail panel says matches what it did: the variable it opens on has values in the
// range, the retrieval panel keeps to the chart's variable, and dates in the wrong order are said
// once and ask the back end for nothing.
import assert from "node:assert/strict";
import { climateStation, fakeBackEnd, station, swobPreview } from "../kit/fake_back_end.mjs";
import { DAY_MS, hourlyPreview, hydroBackEnd, hydroPoint } from "../kit/hydro_series.mjs";
import { settled } from "../kit/settling.mjs";
import { patient, until } from "../kit/waiting.mjs";

const eventually = (check, what) => until(check, patient(10_000), what, 100);
const NUMBER = "08MF005";

// Level from 1912, discharge only from 1950 on: a range before 1950 holds level alone.
function series({ startDate, endDate }) {
  const first = Date.parse(`${startDate}T00:00:00Z`);
  const last = Date.parse(`${endDate}T00:00:00Z`);
  const points = [];
  for (let ms = first; ms <= last && points.length < 2000; ms += 7 * DAY_MS) {
    const discharge = ms >= Date.parse("1950-01-01T00:00:00Z") ? 100 + (points.length % 50) : null;
    points.push(hydroPoint(ms, { discharge, level: 2 + (points.length % 10) / 10 }));
  }
  return { stationNumber: NUMBER, points, source: "HYDAT" };
}

function backEnd() {
  return hydroBackEnd({
    stations: [station(NUMBER, { name: "FRASER RIVER AT HOPE", realTime: true })],
    coverage: {
      [NUMBER]: {
        stationNumber: NUMBER,
        discharge: { yearFrom: 1950, yearTo: 2000, recordLength: 51 },
        level: { yearFrom: 1912, yearTo: 2000, recordLength: 89 },
      },
    },
    series,
    preview: () => hourlyPreview(NUMBER, 48),
  });
}

const item = (page, group, name) => page.getByRole("group", { name: group }).getByRole("button", { name, exact: true });
const chartField = (page, which) => page.locator(`#hydro-chart-${which}`);

async function typeDate(field, text) {
  await field.fill(text);
  await field.press("Enter");
}

async function pressed(locator) {
  return (await locator.getAttribute("aria-pressed")) === "true";
}

export const tests = {
  "the chart opens on the variable the range holds, discharge first, and the retrieval panel keeps to it": async ({ page, open }) => {
    await open(`/#station=${NUMBER}`, { commands: backEnd().commands });
    const panel = page.getByRole("region", { name: "Retrieval manager" });
    await panel.getByRole("button", { name: `Add ${NUMBER}` }).click();
    const variables = panel.getByRole("group", { name: "Variables" });
    await eventually(() => pressed(item(page, "Displayed variable", "Discharge")), "discharge shown first");

    // Years before the discharge record: the chart shows level, and so does the panel.
    await typeDate(chartField(page, "start"), "1920-01-01");
    await typeDate(chartField(page, "end"), "1930-12-31");
    await eventually(() => pressed(item(page, "Displayed variable", "Level")), "level for years of level alone");
    await eventually(async () => (await pressed(variables.getByRole("button", { name: /Water level/ }))) && !(await pressed(variables.getByRole("button", { name: /Discharge/ }))), "the panel on level");

    // Widened to years with discharge: discharge comes back on both.
    await typeDate(chartField(page, "end"), "1990-12-31");
    await eventually(() => pressed(item(page, "Displayed variable", "Discharge")), "discharge once the range holds it");
    await eventually(() => pressed(variables.getByRole("button", { name: /Discharge/ })), "the panel back on discharge");
    assert.equal(await pressed(variables.getByRole("button", { name: /Water level/ })), false);
  },

  "dates in the wrong order are said once and ask for no series": async ({ page, open }) => {
    const shell = await open(`/#station=${NUMBER}`, { commands: backEnd().commands });
    await eventually(() => pressed(item(page, "Displayed variable", "Discharge")), "the station's chart");
    await typeDate(chartField(page, "start"), "1999-06-01");
    await typeDate(chartField(page, "end"), "1950-12-31");
    await page.getByText("Start date must not be after end date.").first().waitFor();
    const detail = page.locator(".data-panel");
    assert.equal(await detail.getByText("Start date must not be after end date.").count(), 1);
    assert.equal(await detail.getByText(/were found/).count(), 0);
    // Nor is the last answer, of other dates, drawn as if it were this range's.
    await eventually(async () => (await detail.locator(".chart-canvas canvas").count()) === 0, "no chart of other dates");
    // Mended, the range asks at once: a request for the reversed one would have gone before it.
    await typeDate(chartField(page, "end"), "2000-12-31");
    await eventually(() => shell.callsOf("query_series").some(({ request }) => request.endDate === "2000-12-31"), "the mended range's request");
    const reversed = shell.callsOf("query_series").filter(({ request }) => request.startDate > request.endDate);
    assert.deepEqual(reversed, []);
  },

  "Latest is the last real-time observation in every view": async ({ page, open }) => {
    const commands = backEnd().commands;
    // The daily view's preview ends on another day's mean.
    commands.station_preview = ({ resolution }) => {
      if (resolution !== "daily") return hourlyPreview(NUMBER, 48);
      const day = Date.now() - 13 * 3_600_000;
      return { stationNumber: NUMBER, points: [hydroPoint(day, { discharge: 56.9, level: 2.222, source: "ECCC GeoMet HYDAT daily mean" })], retrievedAt: new Date().toISOString() };
    };
    await open(`/#station=${NUMBER}`, { commands });
    const latest = page.locator(".latest-grid");
    const observed = page.locator(".latest-observed");
    await observed.getByText(/^Observed \d+ min ago$/).waitFor();
    const before = await latest.textContent();
    await item(page, "Observation period", "Recent").click();
    await item(page, "Recent observation resolution", "Daily").click();
    await page.locator(".chart-canvas canvas").first().waitFor();
    await settled(page);
    assert.equal(await latest.textContent(), before);
    await observed.getByText(/^Observed \d+ min ago$/).waitFor();
  },

  "a climate station's Latest gives its time, and daily precipitation is drawn as bars": async ({ page, open }) => {
    const back = fakeBackEnd({
      cached: true,
      climateStations: [climateStation(27211, { name: "CALGARY INTL A", climateIdentifier: "3031093", swobLink: { kind: "climate", value: "3031093" } })],
    });
    Object.assign(back.commands, {
      climate_station_coverage: () => ({ stnId: 27211, climateIdentifier: "3031093", daily: { firstDate: "2012-07-01", lastDate: "2024-06-01" }, hourly: null }),
      climate_station_preview: () => swobPreview(Date.now() - 2 * 3_600_000),
      query_climate_series: ({ request }) => {
        const first = Date.parse(`${request.startDate}T00:00:00Z`);
        const variable = request.variables[0];
        const points = Array.from({ length: 60 }, (_, i) => ({ localDate: new Date(first + i * DAY_MS).toISOString().slice(0, 10), source: "ECCC", [variable]: i % 3 === 0 ? 4.5 : 0, [`${variable}Flag`]: null }));
        return [{ stnId: 27211, climateIdentifier: "3031093", wmoIdentifier: null, tcIdentifier: null, source: "ECCC GeoMet climate-daily", points }];
      },
    });
    await open("/#station=27211", { commands: back.commands, storage: { "veltrane-domain": "meteorological" } });
    const section = page.locator(".station-detail-rail");
    await section.getByText("Latest temperature").waitFor();
    await section.getByText(/^Observed \d+ h ago$/).waitFor();
    await item(page, "Data period", "Historical").click();
    await page.getByRole("combobox", { name: "Variable" }).click();
    await page.getByRole("option", { name: "Total precipitation" }).click();
    await page.locator(".chart-canvas[data-drawn-as='bars'] canvas").first().waitFor();
    // Latest still reads the real-time observation, with its time.
    await section.getByText("Latest temperature").waitFor();
    await section.getByText(/^Observed \d+ h ago$/).waitFor();
  },
};
