// The start-up catalogue loads against a fake back end: one automatic refresh of an empty
// catalogue per domain and page load, and a failed refresh shown and not repeated.
import assert from "node:assert/strict";
import { climateStation, fakeBackEnd, station } from "../kit/fake_back_end.mjs";
import { settled } from "../kit/settling.mjs";

const catalogueText = (page) => page.locator('footer [data-status="catalogue"]').textContent();

function stations(count, make) {
  return Array.from({ length: count }, (_, i) => make(i));
}

// The alert says the outage in plain words; the back end's own text waits behind Details.
async function expectPlainFailure(alert) {
  await alert.getByText("The data service could not be reached. Check the connection and try again.").waitFor();
  assert.equal(await alert.getByText("network request failed", { exact: false }).count(), 0);
  await alert.getByRole("button", { name: "Details" }).click();
  await alert.getByText("network request failed: Couldn't connect to server").waitFor();
  await alert.getByRole("button", { name: "Details" }).click();
}

export const tests = {
  "empty catalogues are refreshed once each, and not again after a reload": async ({ page, open }) => {
    const backEnd = fakeBackEnd({
      stations: stations(1234, (i) => station(`01AA${String(i).padStart(4, "0")}`)),
      climateStations: stations(40, (i) => climateStation(i + 1)),
    });
    const shell = await open("/", { commands: backEnd.commands });
    await page.getByText("1,234 stations cached").waitFor();
    await settled(page);
    assert.equal(shell.callsOf("refresh_station_catalog").length, 1);
    assert.equal(shell.callsOf("refresh_climate_catalog").length, 1);
    assert.equal(shell.callsOf("list_climate_stations").length, 2);

    await page.reload();
    await page.getByText("1,234 stations cached").waitFor();
    await settled(page);
    assert.equal(shell.callsOf("refresh_station_catalog").length, 1);
    assert.equal(shell.callsOf("refresh_climate_catalog").length, 1);
  },

  "a failed refresh shows its text until dismissed, and is not tried again by itself": async ({ page, open }) => {
    const backEnd = fakeBackEnd({ climateStations: [climateStation(1)] });
    backEnd.commands.refresh_station_catalog = () => {
      throw "network request failed: Couldn't connect to server";
    };
    const shell = await open("/", { commands: backEnd.commands });
    const alert = page.locator(".global-error");
    await expectPlainFailure(alert);
    assert.equal(await alert.getAttribute("role"), "alert");
    await alert.getByRole("button", { name: "Dismiss error" }).click();
    await alert.waitFor({ state: "detached" });
    await settled(page);
    assert.equal(shell.callsOf("refresh_station_catalog").length, 1);
    assert.equal(await catalogueText(page), "0 stations cached");

    // The other domain refreshed fine, and its own alert stays away.
    await page.getByRole("button", { name: "Meteorological" }).click();
    await page.getByText("1 station cached").waitFor();
    assert.equal(await alert.count(), 0);
  },

  "a Sync that fails again shows its text again, and the dot of the empty catalogue is not green": async ({ page, open }) => {
    const backEnd = fakeBackEnd({ climateStations: [climateStation(1)] });
    backEnd.commands.refresh_station_catalog = () => {
      throw "network request failed: Couldn't connect to server";
    };
    const shell = await open("/", { commands: backEnd.commands });
    const alert = page.locator(".global-error");
    const dot = page.locator("footer .status-dot");
    const green = () =>
      page.evaluate(() => {
        const probe = document.createElement("span");
        probe.style.background = "var(--positive)";
        document.body.append(probe);
        const colour = getComputedStyle(probe).backgroundColor;
        probe.remove();
        return colour;
      });
    await expectPlainFailure(alert);
    await alert.getByRole("button", { name: "Dismiss error" }).click();
    await alert.waitFor({ state: "detached" });
    assert.notEqual(await dot.evaluate((node) => getComputedStyle(node).backgroundColor), await green());

    await page.getByRole("button", { name: "Sync" }).click();
    await expectPlainFailure(alert);
    assert.equal(shell.callsOf("refresh_station_catalog").length, 2);
    assert.notEqual(await dot.evaluate((node) => getComputedStyle(node).backgroundColor), await green());
  },
};
