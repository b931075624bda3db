// The program as a new user meets it: its help, the fake upstream's help and addresses, a busy
// port, a page opened without a valid login, a page whose program stops, and a start on a
// damaged cache.
import assert from "node:assert/strict";
import { execFileSync, spawn, spawnSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { patient, until } from "./kit/waiting.mjs";

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const veltrane = path.join(repo, "build/src/veltrane");
const fakeUpstream = path.join(repo, "build/tools/fake-upstream/fake-upstream");
const nowhere = "http://127.0.0.1:1";
const serviceArgs = [
  "--geomet-url", `${nowhere}/collections`,
  "--hydat-url", `${nowhere}/cmc/hydrometrics/www`,
  "--wateroffice-url", nowhere,
];
const artifacts = process.env.VELTRANE_E2E_SCREENSHOTS;

function freshEnvironment() {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), "veltrane-first-run-"));
  const env = { ...process.env };
  env.XDG_DATA_HOME = path.join(home, "data");
  env.XDG_CONFIG_HOME = path.join(home, "config");
  env.XDG_CACHE_HOME = path.join(home, "cache");
  return env;
}

// Starts a program and resolves with its first line on standard output and the child.
function startWithLine(binary, args, stream = "stdout", env = freshEnvironment()) {
  const child = spawn(binary, args, { env, stdio: ["ignore", "pipe", "pipe"] });
  const output = { stdout: "", stderr: "" };
  for (const name of ["stdout", "stderr"]) {
    child[name].setEncoding("utf8");
    child[name].on("data", (text) => (output[name] += text));
  }
  const exited = new Promise((resolve) => child.on("exit", resolve));
  const line = new Promise((resolve, reject) => {
    const timer = setInterval(() => {
      const text = output[stream];
      if (text.includes("\n")) {
        clearInterval(timer);
        resolve(text.slice(0, text.indexOf("\n")));
      }
    }, 20);
    exited.then(() => {
      clearInterval(timer);
      reject(new Error(`${binary} ended: ${output.stderr}`));
    });
  });
  return { child, output, exited, line };
}

async function screenshot(page, name) {
  if (artifacts) await page.screenshot({ path: path.join(artifacts, `${name}.png`) });
}

export const args = [];

export const tests = {
  "--help gives each service address, its form and its default": async () => {
    const help = spawnSync(veltrane, ["--help"], { encoding: "utf8" });
    assert.equal(help.status, 0);
    for (const text of [
      "--geomet-url URL",
      'ending in "/collections"',
      "(default https://api.weather.gc.ca/collections)",
      "(default https://collaboration.cmc.ec.gc.ca/cmc/hydrometrics/www)",
      "(default https://wateroffice.ec.gc.ca)",
      "--port N",
      "0 picks a free one",
    ]) {
      assert.ok(help.stdout.includes(text), `${text} in:\n${help.stdout}`);
    }
  },

  "the fake upstream answers --help and prints the options to pass on": async () => {
    const help = spawnSync(fakeUpstream, ["--help"], { encoding: "utf8" });
    assert.equal(help.status, 0);
    assert.match(help.stdout, /^usage: fake-upstream /);
    assert.ok(help.stdout.includes("--geomet-url http://127.0.0.1:PORT/collections"), help.stdout);

    const upstream = startWithLine(fakeUpstream, ["--port", "0"]);
    try {
      const base = await upstream.line;
      await until(() => upstream.output.stderr.includes("--wateroffice-url"), patient(10_000), "the options on standard error", 20);
      assert.ok(
        upstream.output.stderr.includes(
          `--geomet-url ${base}/collections --hydat-url ${base}/cmc/hydrometrics/www ` +
            `--wateroffice-url ${base}\n`,
        ),
        upstream.output.stderr,
      );
    } finally {
      upstream.child.kill("SIGTERM");
      await upstream.exited;
    }
  },

  "a busy port says another Veltrane may run and how to pick a free port": async ({ shell }) => {
    const second = spawnSync(veltrane, ["--headless", "--port", String(shell.port), ...serviceArgs], {
      encoding: "utf8",
      env: freshEnvironment(),
      timeout: patient(20_000),
    });
    assert.notEqual(second.status, 0);
    assert.equal(second.stdout, "");
    assert.ok(
      second.stderr.startsWith(`veltrane: could not listen on 127.0.0.1:${shell.port}: Address already in use`),
      second.stderr,
    );
    assert.ok(second.stderr.includes("Another Veltrane may be running"), second.stderr);
    assert.ok(second.stderr.includes("--port 0"), second.stderr);
  },

  "calls leave no aborted request behind": async ({ page }) => {
    const calls = new Set();
    const ended = new Set();
    const failed = [];
    const isCall = (request) => request.url().endsWith("/__shell/invoke");
    page.on("request", (request) => isCall(request) && calls.add(request));
    page.on("requestfinished", (request) => ended.add(request));
    page.on("requestfailed", (request) => {
      ended.add(request);
      failed.push(`${request.url()} ${request.failure()?.errorText}`);
    });
    await page.evaluate(async () => {
      for (let i = 0; i < 5; i++) await window.__VELTRANE_SHELL__.invoke("hydat_status", {}).catch(() => {});
    });
    // A call's reply may come before its own request has ended: every request is waited for.
    await until(() => calls.size >= 5 && [...calls].every((request) => ended.has(request)), patient(5000), "the calls' requests to end");
    assert.deepEqual(failed.filter((line) => line.includes("/__shell/invoke")), []);
  },

  "a page without a login says so, and a page whose program stops says so at once": async ({ context }) => {
    const program = startWithLine(veltrane, ["--headless", "--port", "0", ...serviceArgs]);
    const page = await context.newPage();
    // The first-run HYDAT setup is an alert dialog too; it stays out of the way of the notices.
    await page.addInitScript(() => localStorage.setItem("veltrane-hydat-online-only", "true"));
    try {
      const login = await program.line;
      const origin = new URL(login).origin;

      // The bare address, as an old tab after a restart: this browser has no login for it.
      await page.goto(`${origin}/`);
      const notice = page.getByRole("alertdialog");
      await notice.waitFor({ timeout: patient(10_000) });
      assert.equal(await notice.getByRole("heading").textContent(), "This page is not signed in to Veltrane");
      assert.ok((await notice.textContent()).includes(`${origin}/__shell/login?token=`));
      await screenshot(page, "first_run_signed_out");

      await page.goto(login);
      await page.waitForFunction(() => "__VELTRANE_SHELL__" in window);
      await page.evaluate(() => window.__VELTRANE_SHELL__.invoke("hydat_status", {}).catch(() => {}));
      assert.equal(await page.getByRole("alertdialog").count(), 0);

      program.child.kill("SIGTERM");
      await program.exited;
      await notice.waitFor({ timeout: patient(3_000) });
      assert.equal(await notice.getByRole("heading").textContent(), "Veltrane has stopped");
      const refused = await page.evaluate(() =>
        window.__VELTRANE_SHELL__.invoke("hydat_status", {}).then(() => "resolved", String),
      );
      assert.equal(refused, "Veltrane has stopped: start it again and open the address it prints");
      await screenshot(page, "first_run_stopped");
    } finally {
      program.child.kill("SIGKILL");
      await page.close();
    }
  },

  "a start on a damaged cache sets it aside and tells the page where it went": async ({ context }) => {
    const env = freshEnvironment();
    const folder = path.join(env.XDG_DATA_HOME, "ca.veltrane.app");
    const cache = path.join(folder, "veltrane-cache.sqlite3");
    fs.mkdirSync(folder, { recursive: true });
    fs.writeFileSync(cache, "SQLite format 3\0 but nothing after the header");
    const program = startWithLine(veltrane, ["--headless", "--port", "0", ...serviceArgs], "stdout", env);
    const page = await context.newPage();
    await page.addInitScript(() => localStorage.setItem("veltrane-hydat-online-only", "true"));
    try {
      await page.goto(await program.line);
      const notice = page.getByRole("status").filter({ hasText: "The station cache" });
      await notice.waitFor({ timeout: patient(20_000) });
      const aside = fs.readdirSync(folder).filter((name) => /^veltrane-cache\.sqlite3\.damaged-\d{8}T\d{6}Z$/.test(name));
      assert.equal(aside.length, 1, fs.readdirSync(folder).join(", "));
      const text = await notice.textContent();
      assert.ok(text.includes(`The station cache ${cache} could not be used: its content is damaged`), text);
      assert.ok(text.includes(`moved aside to ${path.join(folder, aside[0])}`), text);
      assert.ok(fs.statSync(cache).isFile());
      await screenshot(page, "first_run_damaged_cache");
      await notice.getByRole("button", { name: "Dismiss" }).click();
      assert.equal(await notice.count(), 0);
    } finally {
      program.child.kill("SIGKILL");
      await page.close();
    }
  },

  "after a damaged cache the status bar names the release the archive records": async ({ context }) => {
    const env = freshEnvironment();
    const folder = path.join(env.XDG_DATA_HOME, "ca.veltrane.app");
    fs.mkdirSync(path.join(folder, "hydat"), { recursive: true });
    // An archive whose own version table dates it, and a cache that holds nothing readable.
    execFileSync("sqlite3", [path.join(folder, "hydat", "Hydat.sqlite3")], {
      input: `CREATE TABLE STATIONS (STATION_NUMBER TEXT PRIMARY KEY);
        CREATE TABLE DLY_FLOWS (STATION_NUMBER TEXT, YEAR INTEGER, MONTH INTEGER);
        CREATE TABLE DLY_LEVELS (STATION_NUMBER TEXT, YEAR INTEGER, MONTH INTEGER);
        CREATE TABLE VERSION (Version TEXT, Date TEXT);
        INSERT INTO VERSION VALUES ('1.0', '2026-10-15 00:00:00-07:00');`,
    });
    fs.writeFileSync(path.join(folder, "veltrane-cache.sqlite3"), "SQLite format 3\0 but nothing after the header");
    const program = startWithLine(veltrane, ["--headless", "--port", "0", ...serviceArgs], "stdout", env);
    const page = await context.newPage();
    try {
      await page.goto(await program.line);
      await page.locator("footer.status-bar").getByText("HYDAT 20261015").waitFor({ timeout: patient(20_000) });
      const status = await page.evaluate(() => window.__VELTRANE_SHELL__.invoke("hydat_status", {}));
      assert.equal(status.releaseDate, "20261015");
      assert.equal(status.installed, true);
    } finally {
      program.child.kill("SIGKILL");
      await page.close();
    }
  },
};
