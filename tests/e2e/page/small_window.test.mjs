// The detail panel's controls and the export result card in a window of the smallest size the
// program allows: every control is in view, or in a scrolling box that shows its bar.
import assert from "node:assert/strict";
import { fakeBackEnd, station } from "../kit/fake_back_end.mjs";
import { dailySeries, hydroBackEnd } from "../kit/hydro_series.mjs";
import { patient, until } from "../kit/waiting.mjs";

const SHOTS = process.env.VELTRANE_SHOTS ?? null;
const SMALLEST = { width: 1100, height: 700 };
const eventually = (check, what) => until(check, patient(10_000), what, 100);

// Run in the page: the controls under a box that are cut off by a scrolling ancestor showing no
// bar, or by one that does not scroll at all. A user can see neither kind is there.
function hiddenControls(root) {
  const scroller = (element) => {
    for (let node = element.parentElement; node; node = node.parentElement) {
      const { overflowY } = getComputedStyle(node);
      if (overflowY !== "visible") return node;
    }
    return null;
  };
  const hidden = [];
  for (const control of root.querySelectorAll("button, input")) {
    const box = control.getBoundingClientRect();
    const parent = scroller(control);
    if (parent === null) continue;
    const view = parent.getBoundingClientRect();
    if (box.top >= view.top - 1 && box.bottom <= view.bottom + 1) continue;
    const style = getComputedStyle(parent);
    const scrolls = ["auto", "scroll"].includes(style.overflowY) && parent.scrollHeight > parent.clientHeight;
    if (!scrolls || style.scrollbarWidth === "none") hidden.push(control.getAttribute("aria-label") ?? control.textContent.trim());
  }
  return hidden;
}

// Run in the page: the named buttons that lie outside their scrolling box's view.
function outOfView(root, names) {
  const box = (element) => element.getBoundingClientRect();
  const view = box(root);
  return names.filter((name) => {
    const button = [...root.querySelectorAll("button")].find((candidate) => candidate.textContent.trim() === name);
    return !button || box(button).top < view.top - 1 || box(button).bottom > view.bottom + 1;
  });
}

export const tests = {
  "in the smallest window every control of the detail panel is in view or under a visible scroll bar": async ({ page, open }) => {
    await page.setViewportSize(SMALLEST);
    const backEnd = hydroBackEnd({
      stations: [station("05BH004", { name: "BOW RIVER AT CALGARY", realTime: true })],
      coverage: { "05BH004": { stationNumber: "05BH004", discharge: { yearFrom: 1911, yearTo: 2022, recordLength: 112 }, level: null } },
      series: () => dailySeries("05BH004", "2020-01-01", 30),
      preview: () => ({ stationNumber: "05BH004", points: [] }),
    });
    await open("/#station=05BH004", { commands: backEnd.commands });
    const rail = page.locator(".chart-rail");
    await rail.getByRole("button", { name: "Refresh" }).waitFor({ state: "attached" });
    if (SHOTS) await page.screenshot({ path: `${SHOTS}/small-detail.png` });
    assert.deepEqual(await page.locator(".data-panel").evaluate(hiddenControls), []);
    // And the wheel over the rail brings its last control into view.
    await rail.hover();
    await page.mouse.wheel(0, 2000);
    const refresh = rail.getByRole("button", { name: "Refresh" });
    let where = null;
    await eventually(
      async () => {
        where = await refresh.evaluate((button) => [button.getBoundingClientRect().bottom, button.closest(".chart-rail").getBoundingClientRect().bottom]);
        return where[0] <= where[1] + 1;
      },
      () => `Refresh in view after the wheel (at ${where?.[0]}, the rail ends at ${where?.[1]})`,
    );
  },

  "in the smallest window the export result card shows its buttons as it arrives": async ({ page, open }) => {
    await page.setViewportSize(SMALLEST);
    const back = fakeBackEnd({ cached: true, stations: [station("05BB001", { name: "BOW RIVER AT BANFF" })] });
    await open("/#station=05BB001", {
      commands: {
        ...back.commands,
        query_series: () => [],
        "shell:dialog.save": () => "/exports/out.csv",
        export_data: ({ request }) => ({
          path: request.path,
          metadataPath: `${request.path}.metadata.json`,
          rowCount: 365,
          sha256: "ab".repeat(32),
          exportedStations: ["05BB001"],
          omittedStations: [],
          warnings: [],
        }),
      },
    });
    const panel = page.getByRole("region", { name: "Retrieval manager" });
    await panel.getByRole("button", { name: "Add 05BB001" }).click();
    await panel.getByRole("button", { name: "Export CSV" }).click();
    await panel.locator(".export-result").waitFor();
    const content = panel.locator(".retrieval-activity");
    const names = ["Open file", "Show in folder", "Details"];
    let missing = null;
    await eventually(async () => (missing = await content.evaluate(outOfView, names)).length === 0, () => `${missing} in view`);
    if (SHOTS) await page.screenshot({ path: `${SHOTS}/small-result.png` });
    await panel.getByRole("button", { name: "Details" }).click();
    await panel.getByText(/^SHA-256 /).waitFor();
    assert.deepEqual(await panel.locator(".retrieval-activity").evaluate(hiddenControls), []);
  },
};
