// The hydrometric retrieval panel against the headless program, a small HYDAT archive and the
// fake upstream: the series export runs from the panel to the path the save dialog answers, and
// the result card shows the digest of the file on disk and opens it through the opener.
import assert from "node:assert/strict";
import crypto from "node:crypto";
import fs from "node:fs";
import path from "node:path";

import { HYDAT_STATION, installHydat } from "./kit/hydat_fixture.mjs";

export const args = ["--test-hooks"];
export const upstream = {};

const sha256 = (file) => crypto.createHash("sha256").update(fs.readFileSync(file)).digest("hex");

async function typeDate(field, text) {
  await field.fill(text);
  await field.press("Tab");
}

export const tests = {
  "a hydrometric series export from the panel writes its files where the dialog said": async ({ page, shell }) => {
    installHydat(shell);
    const target = path.join(shell.dataDir, "exports", "panel-flows.csv");
    fs.mkdirSync(path.dirname(target), { recursive: true });
    await shell.request("/__shell/test/dialog-answer", { kind: "save", answer: target });

    // A new document, not a fragment change: the page reads the fragment's station once.
    await page.goto(`${shell.origin}/?from=retrieval#station=${HYDAT_STATION}`);
    const panel = page.getByRole("region", { name: "Retrieval manager" });
    await panel.getByRole("button", { name: `Add ${HYDAT_STATION}` }).click();
    await typeDate(panel.getByRole("textbox", { name: "Start date" }), "2025-03-01");
    await typeDate(panel.getByRole("textbox", { name: "End date" }), "2025-03-06");
    await panel.getByRole("group", { name: "Variables" }).getByRole("button", { name: /Water level/ }).click();
    await panel.getByRole("button", { name: "Export CSV" }).click();

    const card = panel.locator(".export-result");
    await card.getByText(/^Export complete · \d+ rows · 1 station$/).waitFor({ timeout: 20_000 });
    const dialogs = await shell.request("/__shell/test/dialog-log");
    assert.match(dialogs.at(-1).args.defaultPath, /veltrane_1_stations_2025-03-01_2025-03-06\.csv$/);

    await card.getByRole("button", { name: "Details" }).click();
    const metadataPath = path.join(shell.dataDir, "exports", "panel-flows.metadata.json");
    await card.getByTitle(target).waitFor();
    await card.getByTitle(metadataPath).waitFor();
    const digest = sha256(target);
    await card.getByText(`SHA-256 ${digest}`).waitFor();
    const sidecar = JSON.parse(fs.readFileSync(metadataPath, "utf8"));
    assert.equal(sidecar.csvSha256, digest);
    const rows = fs.readFileSync(target, "utf8").trimEnd().split("\n").length - 1;
    assert.equal(await card.locator("div").first().textContent(), `Export complete · ${rows} rows · 1 station`);

    await card.getByRole("button", { name: "Open file" }).click();
    let log = [];
    for (let tries = 0; tries < 50 && log.length === 0; tries++) {
      log = await shell.request("/__shell/test/opener-log");
      if (log.length === 0) await page.waitForTimeout(100);
    }
    assert.deepEqual(log.at(-1), { command: "shell:opener.open_path", args: { path: target } });
  },
};
