// `query_series` of many stations' century of daily values through the headless program: for
// each count a fresh `veltrane --headless` on the archive series_memory wrote, one call from its
// POST to the last byte of its announced body, and the program's peak resident memory (VmHWM).
//
//   node bench/series_memory.mjs --binary PATH --folder FOLDER STATIONS...
import path from "node:path";
import { measuredCall, takeOption } from "./bridge_client.mjs";

const FIRST_YEAR = 1925;
const LAST_YEAR = 2024;
const args = process.argv.slice(2);
const take = (name) => takeOption(args, name);
const binary = take("--binary");
const folder = take("--folder");
const counts = args.map(Number);

// As bench/century_archive.cpp numbers its stations.
const stationNumber = (index) =>
  `${String(1 + (index % 11)).padStart(2, "0")}AB${String(index + 1).padStart(3, "0")}`;

async function one(stations) {
  const program = {
    file: binary,
    argv: ["--headless", "--port", "0"],
    env: { ...process.env, XDG_DATA_HOME: path.join(folder, "data") },
  };
  const request = {
    stationNumbers: Array.from({ length: stations }, (_, i) => stationNumber(i)),
    startDate: `${FIRST_YEAR}-01-01`,
    endDate: `${LAST_YEAR}-12-31`,
    variables: ["discharge", "level"],
    source: "auto",
    recordType: "dailyMeans",
  };
  const call = await measuredCall(program, "query_series", { request });
  if (!call.ok) throw new Error(`query_series failed: ${call.failure}`);
  return call;
}

console.log(`${"stations".padEnd(9)} ${"body MB".padStart(10)} ${"seconds".padStart(9)} ${"peak MiB".padStart(10)}`);
for (const stations of counts) {
  const { bytes, seconds, peakKiB } = await one(stations);
  console.log(
    `${String(stations).padEnd(9)} ${(bytes / 1e6).toFixed(1).padStart(10)} ${seconds.toFixed(2).padStart(9)} ${(peakKiB / 1024).toFixed(0).padStart(10)}`,
  );
}
