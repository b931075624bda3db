// The headless bridge as a bare client speaks it, for the benchmarks that load the bridge from
// Node: the program's login line, the login, one request, and the event stream.
import { spawn } from "node:child_process";
import fs from "node:fs";
import net from "node:net";

export const HOST = "127.0.0.1";

// The value of `--name value` in a benchmark's arguments, taken out of them; it must be there.
export function takeOption(args, name) {
  const at = args.indexOf(name);
  if (at < 0) throw new Error(`${name} is needed`);
  return args.splice(at, 2)[1];
}

// Resolves with the login URL and port of the program's one line on standard output:
// http://127.0.0.1:PORT/__shell/login?token=...
export function loginLine(stdout) {
  return new Promise((resolve) => {
    let text = "";
    stdout.on("data", (chunk) => {
      text += chunk;
      const line = text.match(/^(http:\/\/127\.0\.0\.1:(\d+)\/__shell\/login\?token=[0-9a-f]+)\n/);
      if (line) resolve({ url: line[1], port: Number(line[2]) });
    });
  });
}

// One request on a connection of its own; its whole answer once the server closes it.
export function request(port, head, body = "") {
  return new Promise((resolve, reject) => {
    const socket = net.connect(port, HOST, () => socket.write(head + body));
    let text = "";
    socket.on("data", (chunk) => (text += chunk));
    socket.on("end", () => resolve(text));
    socket.on("error", reject);
  });
}

// The session cookie the login link sets.
export async function login(url, port) {
  const { pathname, search } = new URL(url);
  const answer = await request(port, `GET ${pathname}${search} HTTP/1.1\r\nHost: ${HOST}:${port}\r\nConnection: close\r\n\r\n`);
  const cookie = answer.match(/\r\nSet-Cookie: ([^;]+);/i);
  if (!cookie) throw new Error(`no session cookie: ${answer.slice(0, 200)}`);
  return cookie[1];
}

// Resolves with the stream's id and its socket once its hello arrives, and hands every later
// message to `onMessage`.
export function openEventStream(port, cookie, onMessage) {
  return new Promise((resolve, reject) => {
    const socket = net.connect(port, HOST, () => {
      socket.write(`GET /__shell/events HTTP/1.1\r\nHost: ${HOST}:${port}\r\nCookie: ${cookie}\r\n\r\n`);
    });
    let text = "";
    socket.on("data", (chunk) => {
      text += chunk;
      for (let end; (end = text.indexOf("\n\n")) >= 0; ) {
        const frame = text.slice(0, end);
        text = text.slice(end + 2);
        const data = frame.match(/(?:^|\n)data: (.*)$/s);
        if (!data) continue;
        const message = JSON.parse(data[1]);
        if (message.type === "hello") resolve({ stream: message.stream, socket });
        else onMessage(message);
      }
    });
    socket.on("error", reject);
  });
}

// One request whose answer's body is counted as it arrives, never held (a body may pass what a
// string holds): the answer's head and its body's bytes.
export function countedRequest(port, head) {
  return new Promise((resolve, reject) => {
    const socket = net.connect(port, HOST, () => socket.write(head));
    let start = Buffer.alloc(0);
    let answerHead = null;
    let bytes = 0;
    socket.on("data", (chunk) => {
      if (answerHead !== null) {
        bytes += chunk.length;
        return;
      }
      start = Buffer.concat([start, chunk]);
      const end = start.indexOf("\r\n\r\n");
      if (end < 0) return;
      answerHead = start.subarray(0, end).toString("latin1");
      bytes = start.length - end - 4;
    });
    socket.on("end", () => resolve({ head: answerHead ?? start.toString("latin1"), bytes }));
    socket.on("error", reject);
  });
}

const peakKiB = (pid) => Number(fs.readFileSync(`/proc/${pid}/status`, "utf8").match(/VmHWM:\s+(\d+)/)[1]);

// One command through a fresh `veltrane --headless` started as `file argv` (which execs the
// program in its own process, as prlimit does), from its POST to the last byte of its reply,
// announced bodies counted as they come: whether it succeeded, its failure's text, the reply's
// bytes, the seconds and the program's peak resident KiB (VmHWM). Throws when the program ends
// first.
export async function measuredCall({ file, argv, env }, command, args) {
  const program = spawn(file, argv, { stdio: ["ignore", "pipe", "inherit"], env });
  const exited = new Promise((resolve) => program.once("exit", resolve));
  const ended = exited.then((code) => {
    throw new Error(`the program ended (${program.signalCode ?? `status ${code}`})`);
  });
  ended.catch(() => {});
  const before = (step) => Promise.race([step, ended]);
  try {
    const { url, port } = await before(loginLine(program.stdout));
    const cookie = await before(login(url, port));
    let answered;
    const reply = new Promise((resolve) => (answered = resolve));
    const { stream, socket } = await before(
      openEventStream(port, cookie, (message) => {
        if (message.type === "reply") answered(message);
      }),
    );
    const body = JSON.stringify({ stream, id: 1, command, args });
    const started = performance.now();
    await before(
      request(
        port,
        `POST /__shell/invoke HTTP/1.1\r\nHost: ${HOST}:${port}\r\nCookie: ${cookie}\r\nContent-Type: application/json\r\nContent-Length: ${Buffer.byteLength(body)}\r\nConnection: close\r\n\r\n`,
        body,
      ),
    );
    const message = await before(reply);
    let bytes = JSON.stringify(message.value ?? "").length;
    if (message.body) {
      const answer = await before(
        countedRequest(
          port,
          `GET /__shell/reply/${message.body}?stream=${stream} HTTP/1.1\r\nHost: ${HOST}:${port}\r\nCookie: ${cookie}\r\nConnection: close\r\n\r\n`,
        ),
      );
      if (!answer.head.startsWith("HTTP/1.1 200")) throw new Error(`the body was not served: ${answer.head}`);
      bytes = answer.bytes;
    }
    const seconds = (performance.now() - started) / 1000;
    const peak = peakKiB(program.pid);
    socket.destroy();
    return { ok: message.ok, failure: message.ok ? null : (message.value ?? "a failure in a body"), bytes, seconds, peakKiB: peak };
  } finally {
    if (program.exitCode === null && program.signalCode === null) program.kill("SIGTERM");
    await exited;
  }
}
