// `query_series` of many stations' century of daily values through the headless program: for
// each count a fresh `veltrane --headless` on the archive series_memory wrote, one call from its
// POST to the last byte of its announced body, and the program's peak resident memory (VmHWM).
//
//   node bench/series_memory.mjs --binary PATH --folder FOLDER STATIONS...
import { spawn } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { HOST, login, loginLine, openEventStream, request } from "./bridge_client.mjs";

const FIRST_YEAR = 1925;
const LAST_YEAR = 2024;
const args = process.argv.slice(2);
const take = (name) => {
  const at = args.indexOf(name);
  if (at < 0) throw new Error(`${name} is needed`);
  return args.splice(at, 2)[1];
};
const binary = take("--binary");
const folder = take("--folder");
const counts = args.map(Number);

// As bench/century_archive.cpp numbers its stations.
const stationNumber = (index) =>
  `${String(1 + (index % 11)).padStart(2, "0")}AB${String(index + 1).padStart(3, "0")}`;

const peakKiB = (pid) => Number(fs.readFileSync(`/proc/${pid}/status`, "utf8").match(/VmHWM:\s+(\d+)/)[1]);

async function one(stations) {
  const program = spawn(binary, ["--headless", "--port", "0"], {
    stdio: ["ignore", "pipe", "inherit"],
    env: { ...process.env, XDG_DATA_HOME: path.join(folder, "data") },
  });
  try {
    const { url, port } = await loginLine(program.stdout);
    const cookie = await login(url, port);
    let answered;
    const reply = new Promise((resolve) => (answered = resolve));
    const { stream, socket } = await openEventStream(port, cookie, (message) => {
      if (message.type === "reply") answered(message);
    });
    const dataRequest = {
      stationNumbers: Array.from({ length: stations }, (_, i) => stationNumber(i)),
      startDate: `${FIRST_YEAR}-01-01`,
      endDate: `${LAST_YEAR}-12-31`,
      variables: ["discharge", "level"],
      source: "auto",
      recordType: "dailyMeans",
    };
    const body = JSON.stringify({ stream, id: 1, command: "query_series", args: { request: dataRequest } });
    const started = performance.now();
    await request(
      port,
      `POST /__shell/invoke HTTP/1.1\r\nHost: ${HOST}:${port}\r\nCookie: ${cookie}\r\nContent-Type: application/json\r\nContent-Length: ${Buffer.byteLength(body)}\r\nConnection: close\r\n\r\n`,
      body,
    );
    const message = await reply;
    if (!message.ok) throw new Error(`query_series failed: ${message.value}`);
    let bytes = JSON.stringify(message.value ?? "").length;
    if (message.body) {
      const answer = await request(
        port,
        `GET /__shell/reply/${message.body}?stream=${stream} HTTP/1.1\r\nHost: ${HOST}:${port}\r\nCookie: ${cookie}\r\nConnection: close\r\n\r\n`,
      );
      if (!answer.startsWith("HTTP/1.1 200")) throw new Error(`the body was not served: ${answer.slice(0, 200)}`);
      bytes = answer.length - answer.indexOf("\r\n\r\n") - 4;
    }
    const seconds = (performance.now() - started) / 1000;
    const peak = peakKiB(program.pid) / 1024;
    socket.destroy();
    return { bytes, seconds, peak };
  } finally {
    program.kill("SIGTERM");
    await new Promise((resolve) => program.on("exit", resolve));
  }
}

console.log(`${"stations".padEnd(9)} ${"body MB".padStart(10)} ${"seconds".padStart(9)} ${"peak MiB".padStart(10)}`);
for (const stations of counts) {
  const { bytes, seconds, peak } = await one(stations);
  console.log(
    `${String(stations).padEnd(9)} ${(bytes / 1e6).toFixed(1).padStart(10)} ${seconds.toFixed(2).padStart(9)} ${peak.toFixed(0).padStart(10)}`,
  );
}
