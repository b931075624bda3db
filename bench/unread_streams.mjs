// Signed-in calls while many event streams read nothing: the headless program on 127.0.0.1, N
// streams that are opened and never read, a flood of "job-progress" events, and one page that
// reads its own stream and times a synchronous call at a time, from its post to its reply.
// The program's resident memory is sampled throughout.
//
//   node bench/unread_streams.mjs [--binary PATH] [--streams N] [--events N] [--calls N]
//                                 [--seconds N]
//
// PATH is `veltrane` (the default, build/src/veltrane, started with --test-hooks and an empty
// data folder); streams 64, events 200000, calls 100, and the run ends after `seconds` (120)
// whatever is left. Loopback only.
import { spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { HOST, login, loginLine, openEventStream, request } from "./bridge_client.mjs";

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const options = {
  binary: path.join(repo, "build/src/veltrane"),
  streams: 64,
  events: 200000,
  calls: 100,
  seconds: 120,
};
for (let i = 2; i < process.argv.length; i += 2) {
  const name = process.argv[i].replace(/^--/, "");
  if (!(name in options)) throw new Error(`unknown option ${process.argv[i]}`);
  options[name] = name === "binary" ? process.argv[i + 1] : Number(process.argv[i + 1]);
}

const data = fs.mkdtempSync(path.join(os.tmpdir(), "unread-streams-"));
const started = Date.now();
let program = null;
let stopping = false;
const rss = { idleKiB: 0, peakKiB: 0 };
const latencies = [];
let timedOut = 0;

function residentKiB(pid) {
  try {
    const status = fs.readFileSync(`/proc/${pid}/status`, "utf8");
    return Number(status.match(/VmRSS:\s+(\d+)/)[1]);
  } catch {
    return 0;
  }
}

function finish(why) {
  stopping = true;
  if (why) console.error(why);
  if (program) program.kill("SIGTERM");
  const sorted = [...latencies].sort((a, b) => a - b);
  const at = (p) =>
    sorted.length ? Number(sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)].toFixed(1)) : null;
  console.log(
    JSON.stringify({
      streams: options.streams,
      events: options.events,
      answered: latencies.length,
      timedOut,
      p50_ms: at(50),
      p99_ms: at(99),
      max_ms: at(100),
      idle_rss_mib: Math.round(rss.idleKiB / 1024),
      peak_rss_mib: Math.round(rss.peakKiB / 1024),
      above_idle_mib: Math.round((rss.peakKiB - rss.idleKiB) / 1024),
      seconds: Number(((Date.now() - started) / 1000).toFixed(1)),
    }),
  );
  fs.rmSync(data, { recursive: true, force: true });
  process.exit(0);
}
setTimeout(() => finish("the run's time limit passed"), options.seconds * 1000);

function startProgram() {
  return new Promise((resolve, reject) => {
    program = spawn(options.binary, ["--headless", "--port", "0", "--test-hooks"], {
      stdio: ["ignore", "pipe", "inherit"],
      env: { ...process.env, XDG_DATA_HOME: data },
    });
    program.on("error", reject);
    program.on("exit", (code) => {
      if (!stopping) finish(`the program exited (${code})`);
    });
    loginLine(program.stdout).then(resolve);
  });
}

// A stream's id; `onMessage` hears every later message while `reading`.
async function openStream(port, cookie, { reading, onMessage = () => {} }) {
  const { stream, socket } = await openEventStream(port, cookie, onMessage);
  // A stream that reads nothing more: the kernel's buffers fill, then the server's.
  if (!reading) socket.pause();
  socket.on("error", () => {});
  socket.on("close", () => {
    if (reading && !stopping) finish("the page's own stream closed");
  });
  return stream;
}

function invoke(port, cookie, stream, id, command, args) {
  const body = JSON.stringify({ stream, id, command, args });
  return request(
    port,
    `POST /__shell/invoke HTTP/1.1\r\nHost: ${HOST}:${port}\r\nCookie: ${cookie}\r\nContent-Type: application/json\r\nContent-Length: ${Buffer.byteLength(body)}\r\nConnection: close\r\n\r\n`,
    body,
  );
}

const { url, port } = await startProgram();
const cookie = await login(url, port);
const waiting = new Map();
const stream = await openStream(port, cookie, {
  reading: true,
  onMessage: (message) => {
    if (message.type === "reply" && waiting.has(message.id)) waiting.get(message.id)();
  },
});
await new Promise((resolve) => setTimeout(resolve, 500));
rss.idleKiB = residentKiB(program.pid);
rss.peakKiB = rss.idleKiB;
setInterval(() => (rss.peakKiB = Math.max(rss.peakKiB, residentKiB(program.pid))), 50);

for (let i = 0; i < options.streams; i++) await openStream(port, cookie, { reading: false });
let nextId = 1;
const flood = nextId++;
const flooded = new Promise((resolve) => waiting.set(flood, resolve));
await invoke(port, cookie, stream, flood, "test_progress", { jobId: "flood", count: options.events });

const CALL_LIMIT_MS = 20000;
for (let i = 0; i < options.calls; i++) {
  const id = nextId++;
  const answered = new Promise((resolve) => waiting.set(id, resolve));
  const sent = performance.now();
  await invoke(port, cookie, stream, id, "catalog_status", {});
  const outcome = await Promise.race([
    answered.then(() => "answered"),
    new Promise((resolve) => setTimeout(() => resolve("late"), CALL_LIMIT_MS)),
  ]);
  if (outcome === "late") timedOut++;
  else latencies.push(performance.now() - sent);
  await new Promise((resolve) => setTimeout(resolve, 20));
}
await Promise.race([flooded, new Promise((resolve) => setTimeout(resolve, CALL_LIMIT_MS))]);
finish();
