// No library text reaches the page: a failure of the back end is told in plain words, once, in
// the notices strip under the header (over no control) or beside what failed, and its own text
// waits behind Details.
import assert from "node:assert/strict";
import { fakeBackEnd, station } from "../kit/fake_back_end.mjs";
import { deferred } from "../kit/fake_shell.mjs";
import { patient, until } from "../kit/waiting.mjs";

const eventually = (check, what) => until(check, patient(10_000), what, 100);

const UNREACHABLE = "network request failed: error sending request for url (http://127.0.0.1:1/collections/hydrometric-stations/items?f=json&limit=10000)";
const DAMAGED_ZIP = "archive operation failed: Unrecognized archive format";
// The heads of the back end's texts and the libraries' words under them.
const RAW = /\b(network request|archive operation|database operation|file operation|CSV operation|shapefile operation|serialization) failed\b|error sending request|Unrecognized archive/;

// Run in the page: the texts a user sees that read as a library's: rendered, not hidden, and not
// inside an opened failure's detail.
function rawTexts(pattern) {
  const raw = new RegExp(pattern);
  const seen = [];
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const element = node.parentElement;
    if (!raw.test(node.textContent) || element.closest(".failure-detail, .series-failure-details")) continue;
    if (element.getClientRects().length > 0 && getComputedStyle(element).visibility !== "hidden") seen.push(node.textContent.trim());
  }
  return seen;
}

// Run in the page: the controls whose middle the notice covers.
function coveredControls(notice) {
  const box = notice.getBoundingClientRect();
  return [...document.querySelectorAll("input, button, [role='combobox']")]
    .filter((control) => !notice.contains(control))
    .filter((control) => {
      const own = control.getBoundingClientRect();
      if (own.width === 0 || own.height === 0) return false;
      return own.left < box.right && own.right > box.left && own.top < box.bottom && own.bottom > box.top;
    })
    .map((control) => control.getAttribute("aria-label") ?? control.textContent.trim());
}

async function expectPlain(page, notice, words, raw) {
  await notice.getByText(words).waitFor();
  assert.deepEqual(await page.evaluate(rawTexts, RAW.source), []);
  assert.deepEqual(await notice.evaluate(coveredControls), []);
  await notice.getByRole("button", { name: "Details" }).click();
  await notice.getByText(raw).waitFor();
}

const SIZES = [
  { width: 1100, height: 700 },
  { width: 1920, height: 1080, zoom: 2 },
];

export const tests = {
  ...Object.fromEntries(
    SIZES.map((size) => [
      `a Sync with the service down says so once, in plain words, over no control, at ${size.width}x${size.height}${size.zoom ? " zoomed 200%" : ""}`,
      async ({ page, open }) => {
        await page.setViewportSize(size);
        const backEnd = fakeBackEnd({ stations: [station("05BB001")] });
        backEnd.commands.refresh_station_catalog = () => {
          throw UNREACHABLE;
        };
        await open("/", { commands: backEnd.commands });
        if (size.zoom) await page.evaluate((zoom) => (document.documentElement.style.zoom = String(zoom)), size.zoom);
        const notices = page.locator(".page-notices .page-notice");
        await notices.first().waitFor();
        const sync = page.getByRole("button", { name: "Sync", exact: true });
        await sync.click();
        await eventually(async () => (await sync.isEnabled()) && (await notices.count()) === 1, "one notice after Sync");
        await expectPlain(page, notices.first(), "The data service could not be reached. Check the connection and try again.", UNREACHABLE);
        // The search is still there to click.
        await page.getByRole("combobox", { name: "Search hydrometric stations" }).click({ trial: true, timeout: 2000 });
      },
    ]),
  ),

  "a damaged zip chosen as the watershed is told as a file that is no ZIP archive, in the notices strip": async ({ page, open }) => {
    await page.setViewportSize({ width: 1100, height: 700 });
    const backEnd = fakeBackEnd({ cached: true, stations: [station("05BB001")] });
    await open("/", {
      commands: {
        ...backEnd.commands,
        "shell:dialog.open": () => ["/data/damaged.zip"],
        load_watershed_boundary: () => {
          throw DAMAGED_ZIP;
        },
      },
    });
    await page.getByRole("combobox", { name: "Search hydrometric stations" }).click();
    await page.getByRole("option", { name: /Use watershed boundary/ }).or(page.getByRole("button", { name: /Use watershed boundary/ })).click();
    const notice = page.locator(".page-notices .map-watershed-error");
    await expectPlain(page, notice, /^The file could not be read as a ZIP archive/, DAMAGED_ZIP);
    assert.equal(await page.getByText(/HYDAT archive/).count(), 0);
  },

  "a failed export is told in plain words and leaves Job activity's running list": async ({ page, open }) => {
    const backEnd = fakeBackEnd({ cached: true, stations: [station("05BB001", { name: "BOW RIVER AT BANFF" })] });
    const reply = deferred();
    const shell = await open("/#station=05BB001", {
      commands: {
        ...backEnd.commands,
        "shell:dialog.save": () => "/exports/out.csv",
        query_series: () => [],
        export_data: () => reply.promise,
      },
    });
    const panel = page.getByRole("region", { name: "Retrieval manager" });
    await panel.getByRole("button", { name: "Add 05BB001" }).click();
    await panel.getByText("BOW RIVER AT BANFF").waitFor();
    await panel.getByRole("button", { name: "Export CSV" }).click();
    const [request] = await shell.waitForCall("export_data");
    await shell.emit("job-progress", { jobId: request.request.jobId, phase: "query", completed: 0, total: 1, message: "Retrieving 05BB001" });
    await panel.getByText("Retrieving 05BB001").waitFor();
    reply.reject(UNREACHABLE);
    const alert = panel.locator(".retrieval-inline-alert");
    await expectPlain(page, alert, "The data service could not be reached. Check the connection and try again.", UNREACHABLE);
    assert.equal(await panel.locator(".job-progress").count(), 0);
    assert.equal(await panel.getByText("Retrieving 05BB001").count(), 0);
  },
};
