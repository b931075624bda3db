// The HYDAT dialogs against the headless program and the fake HYDAT server: a download from the
// first-run setup, and an import of a zipped archive picked in the data-source dialog.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { patient, until as untilWithin } from "./kit/waiting.mjs";

export const args = ["--test-hooks"];
export const upstream = {};

const LOAD_TIMEOUT_MS = patient(30_000);
const MiB = 1_048_576;

const until = (check) => untilWithin(check, LOAD_TIMEOUT_MS);
const statusTexts = (page) => page.locator("footer.status-bar > span").allTextContents();


const hydatStatus = (page) => page.evaluate(() => window.__VELTRANE_SHELL__.invoke("hydat_status", {}));

function recordProgress(page) {
  return page.evaluate(async () => {
    window.__seenProgress = [];
    await window.__VELTRANE_SHELL__.listen("job-progress", (event) => window.__seenProgress.push(event));
  });
}

export const tests = {
  "a download from the setup dialog ends with HYDAT ready and the release in the status bar": async ({ page }) => {
    const dialog = page.getByRole("alertdialog", { name: "Set up historical data" });
    await dialog.waitFor({ timeout: LOAD_TIMEOUT_MS });
    await recordProgress(page);
    await dialog.getByRole("button", { name: "Download latest HYDAT" }).click();

    await page.getByRole("alertdialog").waitFor({ state: "detached", timeout: LOAD_TIMEOUT_MS });
    await until(async () => (await statusTexts(page)).includes("HYDAT 20240117"));
    const seen = await page.evaluate(() => window.__seenProgress);
    assert.deepEqual([...new Set(seen.map((event) => event.phase))], ["download", "extract", "validate", "install", "complete"]);
    assert.equal(seen.at(-1).message, "HYDAT is ready");
    assert.equal(new Set(seen.map((event) => event.jobId)).size, 1);
    assert.equal(await page.evaluate(() => localStorage.getItem("veltrane-hydat-online-only")), null);

    const sources = page.getByRole("dialog", { name: "HYDAT data source" });
    await page.getByRole("button", { name: "Data sources Ready" }).click();
    const size = (await hydatStatus(page)).sizeBytes;
    assert.deepEqual(await sources.locator(".source-status-card").innerText().then((text) => text.split("\n")), [
      "HYDAT installed",
      `Release 20240117 · ${(size / MiB).toFixed(1)} MB`,
      "READY",
    ]);
  },

  "an archive picked in the data-source dialog is imported and becomes the status": async ({
    page,
    shell,
    upstream,
  }) => {
    // The fake server's archive, saved under a name that carries another release date.
    const answer = await fetch(`${upstream.hydatUrl}/Hydat_sqlite3_20240117.zip`);
    assert.equal(answer.status, 200);
    const folder = fs.mkdtempSync(path.join(shell.dataDir, "picked-"));
    const archive = path.join(folder, "Hydat_sqlite3_20231005.zip");
    fs.writeFileSync(archive, Buffer.from(await answer.arrayBuffer()));
    await shell.request("/__shell/test/dialog-answer", { kind: "open", answer: archive });

    await page.getByRole("button", { name: "Data sources Ready" }).click({ timeout: LOAD_TIMEOUT_MS });
    const sources = page.getByRole("dialog", { name: "HYDAT data source" });
    await recordProgress(page);
    await sources.getByRole("button", { name: "Import existing archive" }).click();

    await until(async () => (await statusTexts(page)).includes("HYDAT 20231005"));
    const status = await hydatStatus(page);
    assert.equal(status.releaseDate, "20231005");
    assert.equal(status.databasePath, path.join(shell.dataDir, "data", "ca.veltrane.app", "hydat", "Hydat.sqlite3"));
    assert.deepEqual(await sources.locator(".source-status-card").innerText().then((text) => text.split("\n")), [
      "HYDAT installed",
      `Release 20231005 · ${(status.sizeBytes / MiB).toFixed(1)} MB`,
      "READY",
    ]);
    assert.equal(await sources.locator(".validation-message").count(), 0);
    const seen = await page.evaluate(() => window.__seenProgress);
    assert.deepEqual(seen.map((event) => [event.phase, event.message]), [["complete", "HYDAT import complete"]]);
  },
};
