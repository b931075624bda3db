#!/usr/bin/env node
// A century of daily means in the desktop window (WebKitGTK, under an Xvfb server of its own):
// from `invoke` to the parsed value in the page's clock, through the window's test endpoint,
// in rounds interleaved with `sqlite3 -csv` of the same days of the same HYDAT archive.
// Needs build/ (the program).
//
//   node bench/window_century.mjs [--runs N] [--binary PATH]
import { execFileSync, spawn } from "node:child_process";
import crypto from "node:crypto";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { CENTURY_SERIES_ARGS, CENTURY_SQL, median, timeSqlite } from "./page_kit.mjs";
import { CENTURY_DAYS, installCenturyHydat } from "../tests/e2e/kit/century_hydat.mjs";

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const option = (name, fallback) => (process.argv.includes(name) ? process.argv[process.argv.indexOf(name) + 1] : fallback);
const runs = Number(option("--runs", 7)) || 7;
const binary = option("--binary", path.join(repo, "build/src/veltrane"));

async function startXvfb(dir) {
  const authority = path.join(dir, "Xauthority");
  for (let attempt = 0; attempt < 20; attempt++) {
    const display = 500 + Math.floor(Math.random() * 400);
    if (fs.existsSync(`/tmp/.X${display}-lock`) || fs.existsSync(`/tmp/.X11-unix/X${display}`)) continue;
    execFileSync("xauth", ["-q", "-f", authority, "add", `:${display}`, ".", crypto.randomBytes(16).toString("hex")]);
    const child = spawn("Xvfb", [`:${display}`, "-screen", "0", "1920x1080x24", "-nolisten", "tcp", "-auth", authority, "-displayfd", "3"], {
      stdio: ["ignore", "ignore", "ignore", "pipe"],
    });
    const exited = new Promise((resolve) => child.on("exit", resolve));
    const ready = await Promise.race([new Promise((resolve) => child.stdio[3].once("data", () => resolve(true))), exited.then(() => false)]);
    if (ready) return { display: `:${display}`, authority, stop: () => (child.kill("SIGTERM"), exited) };
  }
  throw new Error("no free display for Xvfb");
}

async function call(endpoint, command, args, timed = true) {
  const response = await fetch(endpoint, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ command, args, timed }),
  });
  const outcome = JSON.parse(await response.text());
  if (!response.ok || outcome.error !== undefined) throw new Error(`${command}: ${JSON.stringify(outcome)}`);
  return outcome;
}

const dir = fs.mkdtempSync(path.join(os.tmpdir(), "veltrane-window-bench-"));
installCenturyHydat(dir);
const xvfb = await startXvfb(dir);
const env = { ...process.env, DISPLAY: xvfb.display, XAUTHORITY: xvfb.authority, HOME: path.join(dir, "home"), XDG_DATA_HOME: path.join(dir, "data"), XDG_CONFIG_HOME: path.join(dir, "config"), XDG_CACHE_HOME: path.join(dir, "cache"), XDG_RUNTIME_DIR: path.join(dir, "runtime"), NO_AT_BRIDGE: "1" };
delete env.WAYLAND_DISPLAY;
fs.mkdirSync(env.XDG_RUNTIME_DIR, { recursive: true, mode: 0o700 });
const nowhere = "http://127.0.0.1:1";
const program = spawn(binary, ["--test-hooks", "--port", "0", "--geomet-url", `${nowhere}/collections`, "--hydat-url", `${nowhere}/cmc`, "--wateroffice-url", nowhere], {
  env,
  stdio: ["ignore", "pipe", "ignore"],
});
try {
  const endpoint = await new Promise((resolve, reject) => {
    let text = "";
    program.stdout.setEncoding("utf8");
    program.stdout.on("data", (chunk) => {
      text += chunk;
      if (text.includes("\n")) resolve(text.slice(0, text.indexOf("\n")));
    });
    program.on("exit", (code) => reject(new Error(`the program ended (status ${code}) before its first line`)));
  });
  // The page answers once it has loaded.
  for (;;) {
    try {
      await call(endpoint, "hydat_status", {}, false);
      break;
    } catch {
      await new Promise((resolve) => setTimeout(resolve, 200));
    }
  }
  const window = [];
  const csv = [];
  let points = null;
  for (let round = -1; round < runs; round++) {
    const sqlite = timeSqlite(["-csv", path.join(dir, "data", "ca.veltrane.app", "hydat", "Hydat.sqlite3"), CENTURY_SQL]);
    const outcome = await call(endpoint, "query_series", CENTURY_SERIES_ARGS);
    points = outcome.length;
    if (round < 0) continue;
    csv.push(sqlite);
    window.push(outcome.ms);
  }
  const ms = (value) => `${value.toFixed(1)} ms`;
  console.log(`century: ${CENTURY_DAYS} days (${points} series); ${runs} interleaved rounds, medians`);
  console.log(`  window invoke to parsed value  ${ms(median(window)).padStart(10)}   all ${window.map((v) => v.toFixed(0)).join(", ")}`);
  console.log(`  sqlite3 -csv                   ${ms(median(csv)).padStart(10)}   all ${csv.map((v) => v.toFixed(0)).join(", ")}`);
  console.log(`window / sqlite3 -csv: ${(median(window) / median(csv)).toFixed(2)}x`);
} finally {
  program.kill("SIGTERM");
  await new Promise((resolve) => program.on("exit", resolve));
  await xvfb.stop();
  fs.rmSync(dir, { recursive: true, force: true });
}
