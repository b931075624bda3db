// The HYDAT setup and data-source dialogs against a fake shell object: every state with its
// texts, the progress forms of each phase, the key and backdrop rules, the retry and the errors.
import assert from "node:assert/strict";
import { deferred } from "../kit/fake_shell.mjs";
import { fakeBackEnd, HYDAT_NOT_INSTALLED, station } from "../kit/fake_back_end.mjs";
import { settled } from "../kit/settling.mjs";
import { eventually } from "../kit/waiting.mjs";
import { routeCollection, servePlainly } from "../kit/static_page.mjs";

const MiB = 1_048_576;
const ARCHIVE = "/data/downloads/Hydat_sqlite3_20240117.zip";
const INSTALLED = {
  installed: true,
  databasePath: "/home/user/.local/share/ca.veltrane.app/hydat/Hydat.sqlite3",
  releaseDate: "20240117",
  sha256: "ab".repeat(32),
  sizeBytes: 1102 * MiB,
};
const EXPLAINER =
  "HYDAT unlocks fast historical queries offline. First-time setup is about 266 MB. It is optional: historical requests can also use the online ECCC GeoMet service.";
const SOURCE_EXPLAINER =
  "The quarterly HYDAT SQLite archive provides fast, finalized daily water level and discharge records without repeated API calls. The current download is approximately 266 MB compressed. You can keep using online GeoMet data without HYDAT; install or update it here whenever you want.";


const progress = (phase, completed, total, message = `${phase} message`) => ({
  jobId: "job-of-the-back-end",
  phase,
  completed,
  total,
  message,
});

function backEnd(hydat = HYDAT_NOT_INSTALLED, commands = {}) {
  const fake = fakeBackEnd({ cached: true, stations: [station("05BB001")], hydat });
  return { ...fake.commands, ...commands };
}

const onlineOnly = (page) => page.evaluate(() => localStorage.getItem("veltrane-hydat-online-only"));
const statusTexts = (page) => page.locator("footer.status-bar > span").allTextContents();

// The setup dialog as the user reads it: heading, the two lines, the bar and the footer; read
// in one go, so that no render falls between the parts.
function setupView(page) {
  return page.getByRole("alertdialog").evaluate((dialog) => {
    const text = (selector) => dialog.querySelector(selector)?.textContent ?? null;
    const bar = dialog.querySelector("progress");
    return {
      caption: text(".eyebrow"),
      heading: text("h2"),
      lines: [...dialog.querySelectorAll(".source-status-card > div > div")].map((line) => line.textContent),
      bar: bar && { max: bar.getAttribute("max"), value: bar.getAttribute("value") },
      error: text(".validation-message"),
      // The card's icon spins while a setup runs, unless a download shows its own icon.
      spinner: dialog.querySelector(".source-status-card .spin") !== null,
      footer: dialog.querySelector(".hydat-setup-footer").innerText.split("\n").filter(Boolean),
    };
  });
}

async function openSetup(open, page, commands = {}, options = {}) {
  const shell = await open("/", { hydatSetup: true, commands: backEnd(HYDAT_NOT_INSTALLED, commands), ...options });
  await page.getByRole("alertdialog", { name: "Set up historical data" }).waitFor();
  return shell;
}

const CHOOSING = {
  caption: "LOCAL ARCHIVE",
  heading: "Set up historical data",
  lines: [
    "Choose how to use historical hydrometric data",
    "Import an archive you already have, download the latest release, or stay online-only.",
  ],
  bar: null,
  error: null,
  spinner: false,
  footer: ["Import existing archive", "Download latest HYDAT", "Continue online only"],
};

async function openSources(page) {
  await page.getByRole("button", { name: /^Data sources/ }).click();
  const dialog = page.getByRole("dialog", { name: "HYDAT data source" });
  await dialog.waitFor();
  return dialog;
}

function sourceView(dialog) {
  return dialog.evaluate((node) => {
    const bar = node.querySelector(".job-progress progress");
    const button = (name) => [...node.querySelectorAll("button")].find((b) => b.textContent.trim() === name);
    return {
      card: node.querySelector(".source-status-card").innerText.split("\n").filter(Boolean),
      progress: bar && {
        row: [...node.querySelectorAll(".job-progress-row > span")].map((span) => span.textContent),
        max: bar.getAttribute("max"),
        value: bar.getAttribute("value"),
      },
      error: node.querySelector(".validation-message")?.textContent ?? null,
      disabled: ["Import existing archive", "Download latest HYDAT"].map((name) => button(name).disabled),
    };
  });
}

export const tests = {
  "a fresh data folder shows the setup in front of everything; Continue online only is for good": async ({
    page,
    open,
  }) => {
    const status = deferred();
    await open("/", { hydatSetup: true, commands: backEnd(HYDAT_NOT_INSTALLED, { hydat_status: () => status.promise }) });
    // The data-source dialog is open when the status arrives; the setup still lies above it.
    const sources = await openSources(page);
    status.resolve(HYDAT_NOT_INSTALLED);
    const dialog = page.getByRole("alertdialog", { name: "Set up historical data" });
    await dialog.waitFor();
    await eventually(() => setupView(page), CHOOSING);
    assert.equal(await dialog.locator(".hydat-explainer").textContent(), EXPLAINER);
    const inFront = await page.evaluate(() => {
      const top = document.elementFromPoint(innerWidth / 2, innerHeight / 2);
      const corner = document.elementFromPoint(4, innerHeight - 4);
      return [Boolean(top?.closest(".hydat-bootstrap-dialog")), corner?.className];
    });
    assert.deepEqual(inFront, [true, "hydat-bootstrap-backdrop"]);

    // A press on the backdrop does nothing.
    await page.mouse.click(4, 300);
    await dialog.waitFor();
    assert.equal(await onlineOnly(page), null);

    await dialog.getByRole("button", { name: "Continue online only" }).click();
    await dialog.waitFor({ state: "detached" });
    assert.equal(await onlineOnly(page), "true");
    assert.equal(await sources.isVisible(), true);

    await page.reload();
    await page.getByRole("button", { name: /^Data sources/ }).waitFor();
    await eventually(async () => (await statusTexts(page)).at(-2), "HYDAT not installed · GeoMet only");
    await settled(page);
    assert.equal(await page.getByRole("alertdialog").count(), 0);
  },

  "Escape goes on online only while choosing, running and paused": async ({ page, open }) => {
    const install = deferred();
    const failing = deferred();
    const answers = [install.promise, failing.promise];
    await openSetup(open, page, { install_latest_hydat: () => answers.shift() });
    const dialog = page.getByRole("alertdialog");
    const pressEscape = async () => {
      await page.keyboard.press("Escape");
      await dialog.waitFor({ state: "detached" });
      assert.equal(await onlineOnly(page), "true");
      await page.evaluate(() => localStorage.clear());
      await page.reload();
      await dialog.waitFor();
    };

    await pressEscape();
    await dialog.getByRole("button", { name: "Download latest HYDAT" }).click();
    await dialog.getByRole("heading", { name: "Downloading HYDAT" }).waitFor();
    await pressEscape();
    await dialog.getByRole("button", { name: "Download latest HYDAT" }).click();
    failing.reject("network error: the HYDAT server did not answer");
    await dialog.getByRole("heading", { name: "HYDAT setup needs attention" }).waitFor();
    await pressEscape();
  },

  "a download shows the text and the bar of every phase, and the setup goes on complete": async ({
    page,
    open,
  }) => {
    const install = deferred();
    const shell = await openSetup(open, page, { install_latest_hydat: () => install.promise });
    const dialog = page.getByRole("alertdialog");
    // An event before the start is cleared by it.
    await shell.emit("job-progress", progress("query", 1, 3, "Retrieving 05BB001"));
    await dialog.getByRole("button", { name: "Download latest HYDAT" }).click();
    await shell.waitForCall("install_latest_hydat");
    const running = {
      caption: "LOCAL ARCHIVE",
      heading: "Downloading HYDAT",
      error: null,
      footer: ["Download continues in the background", "Continue while setup runs"],
    };
    await eventually(() => setupView(page), {
      ...running,
      lines: ["Starting HYDAT setup", "Contacting official distribution"],
      bar: { max: "1", value: null },
      spinner: true,
    });

    const phases = [
      [progress("download", 5, null, "Downloading Hydat_sqlite3_20240117.zip"), "Receiving archive", { max: "1", value: null }],
      [progress("download", 5, 0, "Downloading Hydat_sqlite3_20240117.zip"), "Receiving archive", { max: "0", value: null }],
      [
        progress("download", Math.round(113.1 * MiB), 266 * MiB, "Downloading Hydat_sqlite3_20240117.zip"),
        "42.5% · 113.1 MB / 266.0 MB",
        { max: String(266 * MiB), value: String(Math.round(113.1 * MiB)) },
      ],
      [
        progress("download", 50 * MiB, 100 * MiB, "Downloading Hydat_sqlite3_20240117.zip"),
        "50.0% · 50.0 MB / 100.0 MB",
        { max: String(100 * MiB), value: String(50 * MiB) },
      ],
      [progress("extract", 3, 10, "Extracting Hydat.sqlite3"), "Unpacking archive", { max: "10", value: null }],
      [progress("validate", 0, null, "Checking the database"), "Checking database integrity", { max: "1", value: null }],
      [progress("install", 1, 1, "Installing the database"), "Moving database into place", { max: "1", value: null }],
      [progress("check", 0, null, "Checking the current HYDAT release"), "Contacting official distribution", { max: "1", value: null }],
    ];
    for (const [event, phaseText, bar] of phases) {
      await shell.emit("job-progress", event);
      await eventually(() => setupView(page), {
        ...running,
        lines: [event.message, phaseText],
        bar,
        spinner: event.phase !== "download",
      });
    }

    const statusCalls = shell.callsOf("hydat_status").length;
    shell.handlers.hydat_status = () => INSTALLED;
    await shell.emit("job-progress", progress("complete", INSTALLED.sizeBytes, INSTALLED.sizeBytes, "HYDAT is ready"));
    await dialog.waitFor({ state: "detached" });
    await shell.waitForCall("hydat_status", statusCalls + 1);
    install.resolve(INSTALLED);
    await eventually(async () => (await statusTexts(page)).at(-2), "HYDAT 20240117");
    assert.equal(await onlineOnly(page), null);
  },

  "a failed download pauses the setup, and Retry downloads again with a new job id": async ({ page, open }) => {
    const retried = deferred();
    const answers = [Promise.reject("network error: the HYDAT server did not answer"), retried.promise];
    answers[0].catch(() => {});
    const shell = await openSetup(open, page, { install_latest_hydat: () => answers.shift() });
    const dialog = page.getByRole("alertdialog");
    await dialog.getByRole("button", { name: "Download latest HYDAT" }).click();
    await shell.emit("job-progress", progress("download", 5, null, "Downloading Hydat_sqlite3_20240117.zip"));
    await dialog.getByRole("heading", { name: "HYDAT setup needs attention" }).waitFor();
    await eventually(() => setupView(page), {
      caption: "LOCAL ARCHIVE",
      heading: "HYDAT setup needs attention",
      lines: ["Setup paused", "You can continue with online GeoMet data, or retry the archive setup"],
      bar: null,
      error: "network error: the HYDAT server did not answer",
      spinner: false,
      footer: ["Retry HYDAT check", "Continue while setup runs"],
    });

    await dialog.getByRole("button", { name: "Retry HYDAT check" }).click();
    await dialog.getByRole("heading", { name: "Downloading HYDAT" }).waitFor();
    const [first, second] = await shell.waitForCall("install_latest_hydat", 2);
    assert.match(first.jobId, /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    assert.match(second.jobId, /^[0-9a-f-]{36}$/);
    assert.notEqual(first.jobId, second.jobId);
    // Retry clears the progress and the error.
    await eventually(async () => {
      const { lines, error } = await setupView(page);
      return { lines, error };
    }, { lines: ["Starting HYDAT setup", "Contacting official distribution"], error: null });

    // Continue while it runs: the dialog goes, the run's answer still becomes the status.
    await dialog.getByRole("button", { name: "Continue while setup runs" }).click();
    await dialog.waitFor({ state: "detached" });
    assert.equal(await onlineOnly(page), "true");
    retried.resolve(INSTALLED);
    await eventually(async () => (await statusTexts(page)).at(-2), "HYDAT 20240117");
  },

  "an import reads as starting until it ends, and its retry reuses the path without the picker": async ({
    page,
    open,
  }) => {
    const picks = [null, ARCHIVE];
    const imported = deferred();
    const answers = [imported.promise];
    const shell = await openSetup(open, page, {
      "shell:dialog.open": () => picks.shift(),
      import_hydat: () => answers.shift() ?? INSTALLED,
    });
    const dialog = page.getByRole("alertdialog");

    // A cancelled picker changes nothing.
    await dialog.getByRole("button", { name: "Import existing archive" }).click();
    await shell.waitForCall("shell:dialog.open");
    await settled(page);
    await eventually(() => setupView(page), CHOOSING);
    assert.equal(shell.callsOf("import_hydat").length, 0);

    await dialog.getByRole("button", { name: "Import existing archive" }).click();
    await dialog.getByRole("heading", { name: "Importing HYDAT" }).waitFor();
    assert.deepEqual(shell.callsOf("shell:dialog.open")[1], {
      multiple: false,
      directory: false,
      filters: [{ name: "HYDAT database or archive", extensions: ["sqlite3", "sqlite", "db", "zip"] }],
    });
    await eventually(() => setupView(page), {
      caption: "LOCAL ARCHIVE",
      heading: "Importing HYDAT",
      lines: ["Starting HYDAT setup", "Contacting official distribution"],
      bar: { max: "1", value: null },
      error: null,
      spinner: true,
      footer: ["Import continues in the background", "Continue while setup runs"],
    });
    imported.reject("archive operation failed: the archive did not contain a SQLite database");
    await dialog.getByRole("heading", { name: "HYDAT setup needs attention" }).waitFor();
    // In plain words, with the back end's own text behind Details.
    assert.equal(
      (await setupView(page)).error,
      "The file could not be read as a HYDAT archive. Choose the zipped HYDAT SQLite database. Details",
    );
    await dialog.getByRole("button", { name: "Details" }).click();
    assert.equal(
      await dialog.locator(".failure-detail").textContent(),
      "archive operation failed: the archive did not contain a SQLite database",
    );

    await dialog.getByRole("button", { name: "Retry HYDAT check" }).click();
    const [first, second] = await shell.waitForCall("import_hydat", 2);
    assert.equal(first.path, ARCHIVE);
    assert.equal(second.path, ARCHIVE);
    assert.notEqual(first.jobId, second.jobId);
    assert.equal(shell.callsOf("shell:dialog.open").length, 2);
    assert.equal(shell.callsOf("install_latest_hydat").length, 0);
    // The answer becomes the status, so the setup goes away.
    await dialog.waitFor({ state: "detached" });
    await eventually(async () => (await statusTexts(page)).at(-2), "HYDAT 20240117");
  },

  "the setup waits for the hydrometric domain": async ({ page, open }) => {
    await open("/", { hydatSetup: true, commands: backEnd(), storage: { "veltrane-domain": "meteorological" } });
    await page.getByRole("region", { name: "Meteorological station map" }).waitFor();
    await settled(page);
    assert.equal(await page.getByRole("alertdialog").count(), 0);
    await page.getByRole("group", { name: "Application domain" }).getByRole("button", { name: "Hydrometric" }).click();
    await page.getByRole("alertdialog", { name: "Set up historical data" }).waitFor();
  },

  "the setup stays away once HYDAT is installed": async ({ page, open }) => {
    await open("/", { hydatSetup: true, commands: backEnd(INSTALLED) });
    await page.getByRole("button", { name: "Data sources Ready" }).waitFor();
    await settled(page);
    assert.equal(await page.getByRole("alertdialog").count(), 0);
  },

  "the setup is never shown outside the desktop shell": async ({ page, context, origin, open }) => {
    await servePlainly(context, origin);
    for (const collection of ["hydrometric-stations", "climate-stations", "swob-stations"]) {
      await routeCollection(context, collection, [], 10);
    }
    await open("/", { hydatSetup: true, desktop: false });
    await page.getByRole("button", { name: /^Data sources/ }).waitFor();
    await settled(page);
    assert.equal(await page.getByRole("alertdialog").count(), 0);
  },

  "the data-source dialog shows the archive's state and closes every way but a press inside": async ({
    page,
    open,
  }) => {
    const shell = await open("/", { commands: backEnd(INSTALLED) });
    let dialog = await openSources(page);
    assert.equal(await dialog.locator(".eyebrow").textContent(), "LOCAL ARCHIVE");
    assert.equal(await dialog.locator(".hydat-explainer").textContent(), SOURCE_EXPLAINER);
    await eventually(() => sourceView(dialog), {
      card: ["HYDAT installed", "Release 20240117 · 1102.0 MB", "READY"],
      progress: null,
      error: null,
      disabled: [false, false],
    });

    await dialog.locator(".source-status-card").click();
    assert.equal(await dialog.isVisible(), true);
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
    dialog = await openSources(page);
    await dialog.getByRole("button", { name: "Close data source manager" }).click();
    await dialog.waitFor({ state: "detached" });
    dialog = await openSources(page);
    await page.mouse.click(8, 450);
    await dialog.waitFor({ state: "detached" });

    const cards = [
      [{ ...INSTALLED, releaseDate: null, sizeBytes: null }, ["HYDAT installed", "Release unknown · Unknown size", "READY"]],
      [HYDAT_NOT_INSTALLED, ["HYDAT not installed", "Optional local archive for fast historical daily records.", "ONLINE ONLY"]],
      [null, ["HYDAT not installed", "Optional local archive for fast historical daily records.", "ONLINE ONLY"]],
    ];
    for (const [status, card] of cards) {
      const reply = deferred();
      shell.handlers.hydat_status = () => (status === null ? reply.promise : status);
      await page.reload();
      dialog = await openSources(page);
      await eventually(async () => (await sourceView(dialog)).card, card);
      reply.resolve(HYDAT_NOT_INSTALLED);
    }
  },

  "downloads from the data-source dialog show their progress and each send a new job id": async ({
    page,
    open,
  }) => {
    const installs = [deferred(), deferred()];
    const pending = [...installs];
    const shell = await open("/", { commands: backEnd(HYDAT_NOT_INSTALLED, { install_latest_hydat: () => pending.shift().promise }) });
    const dialog = await openSources(page);
    const statusCalls = shell.callsOf("hydat_status").length;

    await dialog.getByRole("button", { name: "Download latest HYDAT" }).click();
    await shell.waitForCall("install_latest_hydat");
    // Busy without any event yet: no block, both buttons disabled.
    await eventually(() => sourceView(dialog), {
      card: ["HYDAT not installed", "Optional local archive for fast historical daily records.", "ONLINE ONLY"],
      progress: null,
      error: null,
      disabled: [true, true],
    });
    assert.equal(await dialog.locator(".spin").count(), 1);

    const forms = [
      [progress("download", 5, null, "Downloading Hydat_sqlite3_20240117.zip"), ["Downloading Hydat_sqlite3_20240117.zip", "DOWNLOAD"], "1", null],
      [progress("download", 50 * MiB, 100 * MiB, "Downloading Hydat_sqlite3_20240117.zip"), ["Downloading Hydat_sqlite3_20240117.zip", "50.0%"], String(100 * MiB), String(50 * MiB)],
      [progress("extract", 0, 0, "Extracting Hydat.sqlite3"), ["Extracting Hydat.sqlite3", "EXTRACT"], "0", null],
      [progress("validate", 1, 4, "Checking the database"), ["Checking the database", "25.0%"], "4", "1"],
    ];
    for (const [event, row, max, value] of forms) {
      await shell.emit("job-progress", event);
      await eventually(async () => (await sourceView(dialog)).progress, { row, max, value });
    }

    installs[0].resolve(INSTALLED);
    await eventually(async () => (await sourceView(dialog)).card, ["HYDAT installed", "Release 20240117 · 1102.0 MB", "READY"]);
    await eventually(async () => {
      const { progress, disabled } = await sourceView(dialog);
      return { progress, disabled };
    }, { progress: null, disabled: [false, false] });
    // The answer went into the query cache: the status bar follows without a fetch.
    assert.equal((await statusTexts(page)).at(-2), "HYDAT 20240117");
    assert.equal(shell.callsOf("hydat_status").length, statusCalls);

    // The second run shows the last payload seen until its own first event.
    await dialog.getByRole("button", { name: "Download latest HYDAT" }).click();
    const [first, second] = await shell.waitForCall("install_latest_hydat", 2);
    assert.notEqual(first.jobId, second.jobId);
    await eventually(async () => (await sourceView(dialog)).progress, {
      row: ["Checking the database", "25.0%"],
      max: "4",
      value: "1",
    });
    installs[1].resolve({ ...INSTALLED, releaseDate: "20240418" });
    await eventually(async () => (await sourceView(dialog)).card, ["HYDAT installed", "Release 20240418 · 1102.0 MB", "READY"]);
  },

  "failures show in the validation block, and a run clears only its own": async ({ page, open }) => {
    const picks = [null, "/data/Hydat.sqlite3", "/data/Hydat.sqlite3"];
    const installs = [];
    const shell = await open("/", {
      commands: backEnd(HYDAT_NOT_INSTALLED, {
        "shell:dialog.open": () => picks.shift(),
        install_latest_hydat: () => {
          const reply = deferred();
          installs.push(reply);
          return reply.promise;
        },
        import_hydat: () => {
          throw "database error: file is not a database";
        },
      }),
    });
    const dialog = await openSources(page);
    const error = async () => (await sourceView(dialog)).error;

    await dialog.getByRole("button", { name: "Download latest HYDAT" }).click();
    await shell.waitForCall("install_latest_hydat");
    installs[0].reject("network error: the HYDAT server did not answer");
    await eventually(error, "network error: the HYDAT server did not answer");
    await eventually(async () => (await sourceView(dialog)).disabled, [false, false]);

    // A cancelled picker changes nothing.
    await dialog.getByRole("button", { name: "Import existing archive" }).click();
    await shell.waitForCall("shell:dialog.open");
    await settled(page);
    assert.equal(shell.callsOf("import_hydat").length, 0);

    // The import fails too; the install's failure is the one on view.
    await dialog.getByRole("button", { name: "Import existing archive" }).click();
    await shell.waitForCall("import_hydat");
    await settled(page);
    assert.equal(await error(), "network error: the HYDAT server did not answer");

    // A new install clears its own failure, and the import's shows.
    await dialog.getByRole("button", { name: "Download latest HYDAT" }).click();
    await shell.waitForCall("install_latest_hydat", 2);
    await eventually(error, "database error: file is not a database");
    installs[1].resolve(INSTALLED);
    await eventually(async () => (await sourceView(dialog)).card[0], "HYDAT installed");
    assert.equal(await error(), "database error: file is not a database");

    await dialog.getByRole("button", { name: "Import existing archive" }).click();
    await shell.waitForCall("import_hydat", 2);
    await eventually(error, "database error: file is not a database");
    assert.deepEqual(
      shell.callsOf("import_hydat").map((call) => call.path),
      ["/data/Hydat.sqlite3", "/data/Hydat.sqlite3"],
    );
  },
};
