// `query_series` of Water Office unit values through the headless program under a 4 GiB address
// space, as bench/unit_value_spans.cpp asks it in process: a fresh `veltrane --headless` run by
// prlimit, its Water Office at URL, one call from its POST to the last byte of its announced body.
// Prints the seconds, the program's peak resident KiB and the outcome on one line.
//
//   node bench/unit_value_spans.mjs --binary PATH --url URL --folder FOLDER STATIONS
import path from "node:path";
import { measuredCall, takeOption } from "./bridge_client.mjs";

const ADDRESS_LIMIT = 4294967296;
const args = process.argv.slice(2);
const take = (name) => takeOption(args, name);
const binary = take("--binary");
const url = take("--url");
const folder = take("--folder");
const stations = Number(args[0]);

const program = {
  file: "prlimit",
  argv: [
    `--as=${ADDRESS_LIMIT}`,
    binary,
    "--headless",
    "--port",
    "0",
    "--wateroffice-url",
    url,
    "--geomet-url",
    "http://127.0.0.1:9/collections",
    "--hydat-url",
    "http://127.0.0.1:9",
  ],
  env: { ...process.env, XDG_DATA_HOME: path.join(folder, "data") },
};
// As bench/unit_value_spans.cpp numbers its stations and sets its dates.
const request = {
  stationNumbers: Array.from({ length: stations }, (_, i) => `05UV${String(i + 1).padStart(3, "0")}`),
  startDate: "2024-01-01",
  endDate: "2025-06-30",
  variables: ["discharge", "level"],
  source: "auto",
  recordType: "unitValues",
};
const call = await measuredCall(program, "query_series", { request });
const outcome = call.ok ? `replied ${Math.floor(call.bytes / 1e6)} MB as sent` : `error: ${call.failure}`;
console.log(`${call.seconds.toFixed(1)} ${call.peakKiB} ${outcome}`);
