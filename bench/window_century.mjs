#!/usr/bin/env node
// A century of daily means in the desktop window (WebKitGTK, under an Xvfb server of its own):
// from `invoke` to the parsed value in the page's clock, through the window's test endpoint,
// in rounds interleaved with `sqlite3 -csv` of the same days of the same HYDAT archive. With
// --baseline, a second program (say, a build of an earlier commit) runs in every round too, in a
// window of its own on the same display. Needs build/ (the program).
//
//   node bench/window_century.mjs [--runs N] [--binary PATH] [--baseline PATH]
import { execFileSync, spawn } from "node:child_process";
import crypto from "node:crypto";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { CENTURY_SERIES_ARGS, CENTURY_SQL, median, option, repo, timeSqlite } from "./page_kit.mjs";
import { CENTURY_DAYS, installCenturyHydat } from "../tests/e2e/kit/century_hydat.mjs";

const runs = Number(option("--runs", 7)) || 7;
const binary = option("--binary", path.join(repo, "build/src/veltrane"));
const baseline = option("--baseline", null);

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

// One program in its own window with its own data folder, and its test endpoint.
async function contestant(name, program, display) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "veltrane-window-bench-"));
  installCenturyHydat(dir);
  const env = { ...process.env, DISPLAY: display.display, XAUTHORITY: display.authority, HOME: path.join(dir, "home"), XDG_DATA_HOME: path.join(dir, "data"), XDG_CONFIG_HOME: path.join(dir, "config"), XDG_CACHE_HOME: path.join(dir, "cache"), XDG_RUNTIME_DIR: path.join(dir, "runtime"), NO_AT_BRIDGE: "1" };
  delete env.WAYLAND_DISPLAY;
  fs.mkdirSync(env.XDG_RUNTIME_DIR, { recursive: true, mode: 0o700 });
  const nowhere = "http://127.0.0.1:1";
  const child = spawn(program, ["--test-hooks", "--port", "0", "--geomet-url", `${nowhere}/collections`, "--hydat-url", `${nowhere}/cmc`, "--wateroffice-url", nowhere], {
    env,
    stdio: ["ignore", "pipe", "ignore"],
  });
  const exited = new Promise((resolve) => child.on("exit", resolve));
  const close = async () => {
    child.kill("SIGTERM");
    await exited;
    fs.rmSync(dir, { recursive: true, force: true });
  };
  try {
    const endpoint = await new Promise((resolve, reject) => {
      let text = "";
      child.stdout.setEncoding("utf8");
      child.stdout.on("data", (chunk) => {
        text += chunk;
        if (text.includes("\n")) resolve(text.slice(0, text.indexOf("\n")));
      });
      child.on("exit", (code) => reject(new Error(`the program ended (status ${code}) before its first line`)));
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
    return { name, endpoint, hydat: path.join(dir, "data", "ca.veltrane.app", "hydat", "Hydat.sqlite3"), close };
  } catch (error) {
    await close();
    throw error;
  }
}

const xvfb = await startXvfb(fs.mkdtempSync(path.join(os.tmpdir(), "veltrane-window-display-")));
const contestants = [];
try {
  contestants.push(await contestant("window", binary, xvfb));
  if (baseline) contestants.push(await contestant("baseline", baseline, xvfb));
  const times = { "sqlite3 -csv": [] };
  let points = null;
  for (let round = -1; round < runs; round++) {
    const sqlite = timeSqlite(["-csv", contestants[0].hydat, CENTURY_SQL]);
    if (round >= 0) times["sqlite3 -csv"].push(sqlite);
    for (const c of contestants) {
      const outcome = await call(c.endpoint, "query_series", CENTURY_SERIES_ARGS);
      points = outcome.length;
      if (round >= 0) (times[c.name] ??= []).push(outcome.ms);
    }
  }
  const ms = (value) => `${value.toFixed(1)} ms`;
  console.log(`century: ${CENTURY_DAYS} days (${points} series); ${runs} interleaved rounds, medians`);
  for (const [key, values] of Object.entries(times)) {
    const label = key === "sqlite3 -csv" ? key : `${key} invoke to parsed value`;
    console.log(`  ${label.padEnd(38)} ${ms(median(values)).padStart(10)}   all ${values.map((v) => v.toFixed(0)).join(", ")}`);
  }
  // Each round's own ratio: the machine's swings from one round to the next fall on both.
  for (const c of contestants) {
    const ratios = times[c.name].map((value, round) => value / times["sqlite3 -csv"][round]);
    const range = `${Math.min(...ratios).toFixed(2)}-${Math.max(...ratios).toFixed(2)}`;
    console.log(`${c.name} / sqlite3 -csv: ${median(ratios).toFixed(2)}x (median of the rounds' ratios, ${range})`);
  }
} finally {
  for (const c of contestants) await c.close();
  await xvfb.stop();
}
