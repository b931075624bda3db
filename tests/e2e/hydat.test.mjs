// The HYDAT installation through the headless bridge against the fake HYDAT server: the job's
// events reach the page before its reply, and the status then describes the installed file.
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import fs from "node:fs";
import path from "node:path";

export const args = [];
export const upstream = {};

function installedPath(shell) {
  return path.join(shell.dataDir, "data", "ca.veltrane.app", "hydat", "Hydat.sqlite3");
}

async function installInPage(page, jobId) {
  return page.evaluate(async (jobId) => {
    const shell = window.__VELTRANE_SHELL__;
    const seen = [];
    const stop = await shell.listen("job-progress", (p) => seen.push({ event: p }));
    try {
      seen.push({ reply: await shell.invoke("install_latest_hydat", { jobId }) });
    } catch (error) {
      seen.push({ error: String(error) });
    }
    stop();
    return seen;
  }, jobId);
}

const invoke = (page, command, args) =>
  page.evaluate(
    ([command, args]) =>
      window.__VELTRANE_SHELL__.invoke(command, args).then(
        (value) => ({ ok: value }),
        (reason) => ({ error: String(reason) }),
      ),
    [command, args],
  );

export const tests = {
  "install_latest_hydat reports before it replies, and hydat_status describes the file": async ({
    page,
    shell,
    upstream,
  }) => {
    const seen = await installInPage(page, "e2e-hydat-1");
    const last = seen.at(-1);
    assert.equal(last.error, undefined);
    const events = seen.slice(0, -1).map((entry) => entry.event);
    assert.ok(events.every((event) => event && event.jobId === "e2e-hydat-1"));
    const phases = [...new Set(events.map((event) => event.phase))];
    assert.deepEqual(phases, ["download", "extract", "validate", "install", "complete"]);

    const file = installedPath(shell);
    const bytes = fs.readFileSync(file);
    const sha256 = createHash("sha256").update(bytes).digest("hex");
    const expected = {
      installed: true,
      databasePath: file,
      releaseDate: "20240117",
      sha256,
      sizeBytes: bytes.length,
    };
    assert.deepEqual(last.reply, expected);
    assert.deepEqual(events.at(-1), {
      jobId: "e2e-hydat-1",
      phase: "complete",
      completed: bytes.length,
      total: bytes.length,
      message: "HYDAT is ready",
    });
    assert.deepEqual(await invoke(page, "hydat_status", {}), { ok: expected });
    const archives = (await upstream.requests()).filter((r) => r.target.endsWith(".zip"));
    assert.equal(archives.length, 1);
  },

  "import_hydat of a missing file answers with the path": async ({ page, shell }) => {
    const missing = path.join(shell.dataDir, "nowhere", "Hydat.sqlite3");
    assert.deepEqual(await invoke(page, "import_hydat", { path: missing, jobId: "e2e-import" }), {
      error: `invalid input: ${missing} does not exist`,
    });
  },
};
