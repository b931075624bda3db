// Signed-in calls while thousands of connections without a login are held open: the headless
// program on 127.0.0.1, a flood of idle connections, and one call at a time on a new connection,
// timed from its connect to its reply on the page's stream.
//
//   node bench/held_connections.mjs [--binary PATH] [--held N] [--calls N] [--seconds N]
//                                   [--reconnect 0|1]
//
// PATH is `veltrane` or the shell's demo program (the default, build/tests/platform/shell/
// shell_headless_demo); held 10000, calls 300, and the whole run ends after `seconds` (180)
// whatever is left. With --reconnect 1 (the default) every connection the server drops is opened
// again at once, so the flood keeps its count; with 0 each is opened once and held. The flood
// runs in processes of its own, so that its work does not delay the timed calls. Loopback only.
// It raises its own descriptor limit, so it runs itself again under `ulimit -n`.
import { spawn, spawnSync } from "node:child_process";
import net from "node:net";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { HOST, login, loginLine, openEventStream } from "./bridge_client.mjs";

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const options = {
  binary: path.join(repo, "build/tests/platform/shell/shell_headless_demo"),
  held: 10000,
  calls: 300,
  seconds: 180,
  reconnect: 1,
  flood: 0, // a flood process's share of the connections, with --port
  port: 0,
};
for (let i = 2; i < process.argv.length; i += 2) {
  const name = process.argv[i].replace(/^--/, "");
  if (!(name in options)) throw new Error(`unknown option ${process.argv[i]}`);
  options[name] = name === "binary" ? process.argv[i + 1] : Number(process.argv[i + 1]);
}

const descriptors = options.held + 1000;
if (process.env.HELD_CONNECTIONS_CHILD === undefined) {
  const run = spawnSync("/bin/sh", ["-c", `ulimit -n ${descriptors} && exec "$@"`, "sh", process.execPath, ...process.argv.slice(1)], {
    stdio: "inherit",
    env: { ...process.env, HELD_CONNECTIONS_CHILD: "1" },
  });
  process.exit(run.status ?? 1);
}

const FLOOD_PROCESSES = 2;
const started = Date.now();
const overall = setTimeout(() => finish("the run's time limit passed"), options.seconds * 1000);
let program = null;
let stopping = false;

function finish(why) {
  stopping = true;
  if (why) console.error(why);
  clearTimeout(overall);
  for (const { child } of held?.processes ?? []) child.kill("SIGTERM");
  if (program) program.kill("SIGTERM");
  report();
  process.exit(0);
}

// The program's one line: http://127.0.0.1:PORT/__shell/login?token=...
function startProgram() {
  return new Promise((resolve, reject) => {
    program = spawn(options.binary, ["--headless", "--port", "0"], { stdio: ["ignore", "pipe", "inherit"] });
    program.on("error", reject);
    program.on("exit", (code) => {
      if (!stopping) finish(`the program exited (${code})`);
    });
    loginLine(program.stdout).then(resolve);
  });
}

// The page's event stream: its id, and the reply of each call as it arrives.
async function openStream(port, cookie, onReply) {
  const { stream, socket } = await openEventStream(port, cookie, (message) => {
    if (message.type === "reply") onReply(message.id);
  });
  socket.on("close", () => {
    if (!stopping) finish("the page's event stream closed");
  });
  return stream;
}

// Idle connections that send half a head and wait; with `reconnect`, each one the server drops
// is opened again. Reports "<connects> <drops>" on standard output every 200 ms.
function flood(port, count, reconnect) {
  let connected = 0;
  let dropped = 0;
  const hold = () => {
    const socket = net.connect(port, HOST);
    socket.on("connect", () => {
      connected++;
      socket.write(`GET / HTTP/1.1\r\nHost: ${HOST}:${port}\r\n`);
    });
    socket.on("error", () => {});
    socket.on("close", () => {
      dropped++;
      if (reconnect) setImmediate(hold);
    });
  };
  for (let i = 0; i < count; i++) hold();
  setInterval(() => process.stdout.write(`${connected} ${dropped}\n`), 200);
  // Ends with the run that started it.
  process.stdin.on("end", () => process.exit(0));
  process.stdin.resume();
}


function startFlood(port) {
  const stats = { connected: 0, dropped: 0, processes: [] };
  for (let i = 0; i < FLOOD_PROCESSES; i++) {
    const share = Math.ceil(options.held / FLOOD_PROCESSES);
    const child = spawn(
      process.execPath,
      [fileURLToPath(import.meta.url), "--flood", String(share), "--port", String(port), "--reconnect", String(options.reconnect)],
      { stdio: ["pipe", "pipe", "inherit"], env: process.env },
    );
    const counts = [0, 0];
    child.stdout.on("data", (chunk) => {
      const lines = String(chunk).trim().split("\n");
      const last = lines[lines.length - 1].split(" ").map(Number);
      if (last.length === 2 && last.every(Number.isFinite)) counts.splice(0, 2, ...last);
      stats.connected = stats.processes.reduce((sum, p) => sum + p.counts[0], 0);
      stats.dropped = stats.processes.reduce((sum, p) => sum + p.counts[1], 0);
    });
    stats.processes.push({ child, counts });
  }
  return stats;
}

let droppedBeforeCalls = 0;
const latencies = [];
const failed = { timeout: 0, dropped: 0 };
let held = null;

function percentile(sorted, p) {
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
}

// A call that failed counts as slower than any answered one.
function report() {
  const failures = Array(failed.timeout + failed.dropped).fill(Infinity);
  const sorted = [...latencies].sort((a, b) => a - b).concat(failures);
  const figure = (p) => {
    if (!sorted.length) return null;
    const value = percentile(sorted, p);
    return Number.isFinite(value) ? Number(value.toFixed(1)) : "failed";
  };
  console.log(
    JSON.stringify({
      binary: options.binary,
      held: options.held,
      reconnect: options.reconnect === 1,
      answered: latencies.length,
      timedOut: failed.timeout,
      droppedUnanswered: failed.dropped,
      p50_ms: figure(50),
      p99_ms: figure(99),
      max_ms: figure(100),
      flood_connects: held?.connected ?? 0,
      dropped_by_server: held?.dropped ?? 0,
      dropped_while_calling: held ? held.dropped - droppedBeforeCalls : 0,
      seconds: Number(((Date.now() - started) / 1000).toFixed(1)),
    }),
  );
}

// One call on a new connection, from connect to its reply on the stream; "timeout" when it takes
// longer than `limit` milliseconds, "dropped" when the server closes the connection unanswered.
function timedCall(port, cookie, stream, id, waiters, limit) {
  return new Promise((resolve) => {
    const begun = performance.now();
    let answered = false;
    const body = JSON.stringify({ stream, id, command: "shell:window.is_maximized", args: {} });
    const socket = net.connect(port, HOST, () => {
      socket.write(
        `POST /__shell/invoke HTTP/1.1\r\nHost: ${HOST}:${port}\r\nCookie: ${cookie}\r\n` +
          `Content-Type: application/json\r\nContent-Length: ${Buffer.byteLength(body)}\r\n` +
          `Connection: close\r\n\r\n${body}`,
      );
    });
    socket.on("error", () => {});
    socket.on("data", () => (answered = true));
    const timer = setTimeout(() => {
      waiters.delete(id);
      socket.destroy();
      resolve("timeout");
    }, limit);
    socket.on("close", () => {
      if (answered || !waiters.has(id)) return;
      clearTimeout(timer);
      waiters.delete(id);
      resolve("dropped");
    });
    waiters.set(id, () => {
      clearTimeout(timer);
      waiters.delete(id);
      socket.destroy();
      resolve(performance.now() - begun);
    });
  });
}

async function measure() {
  const { url, port } = await startProgram();
  const cookie = await login(url, port);
  const waiters = new Map();
  const stream = await openStream(port, cookie, (id) => waiters.get(id)?.());
  held = startFlood(port);
  // The calls start once every flood connection has connected at least once.
  while (held.connected < options.held) await new Promise((resolve) => setTimeout(resolve, 100));
  await new Promise((resolve) => setTimeout(resolve, 1000));
  droppedBeforeCalls = held.dropped;
  console.error(`the flood is on: ${held.connected} connects, ${held.dropped} dropped by the server`);
  for (let id = 1; id <= options.calls; id++) {
    const latency = await timedCall(port, cookie, stream, id, waiters, 30000);
    if (typeof latency === "string") failed[latency]++;
    else latencies.push(latency);
  }
  finish();
}

if (options.flood > 0) {
  clearTimeout(overall);
  flood(options.port, options.flood, options.reconnect === 1);
} else {
  await measure();
}
