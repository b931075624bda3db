// The headless bridge's own script (page_object.js and headless_bridge.js, joined as the shell
// serves them) reading large replies' bodies from a scripted loopback server, which answers each
// body in a way of its own: whole, without a length, cut off mid-way, refused, not JSON, in the
// rows form, or in the numbers form.
import assert from "node:assert/strict";
import fs from "node:fs";
import http from "node:http";
import path from "node:path";
import { fileURLToPath } from "node:url";

const shellFolder = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../../src/platform/shell");
const BRIDGE = `(() => {\n${["page_object.js", "headless_bridge.js"]
  .map((part) => fs.readFileSync(path.join(shellFolder, part), "utf8"))
  .join("")}})();\n`;

// A value of about `bytes` bytes of JSON, with text beyond ASCII that reads cross pieces of.
const valueOf = (name, bytes) => ({
  name,
  points: Array.from({ length: Math.ceil(bytes / 60) }, (_, i) => ({ day: i, value: i / 7, note: "débit é" })),
});

// A body's value by its shape: one series, a list of two, a series' points alone, or a boundary
// with a ring of coordinate pairs and a short one.
function valueFor({ name, bytes, shape }) {
  if (shape === "rings") {
    const ring = Array.from({ length: Math.ceil(bytes / 40) }, (_, i) => [-76 + i / 1e5, 45 - i / 3e5]);
    return { name: `${name} débit`, coordinates: [ring, ring.slice(0, 4)], bbox: [-76, 44, -75, 45] };
  }
  if (shape === "list") return [valueOf(`${name} 1`, bytes / 2), valueOf(`${name} 2`, bytes / 2)];
  if (shape === "points") return valueOf(name, bytes).points;
  return valueOf(name, bytes);
}

// The rows form of a value, as the shell writes it: each array of flat objects with the same
// keys as their values, and where each stands.
function rowsFormOf(value) {
  const rows = [];
  const flat = (item) => item !== null && typeof item === "object" && !Array.isArray(item) && Object.values(item).every((v) => v === null || typeof v !== "object");
  const walk = (node, at) => {
    if (Array.isArray(node)) {
      const keys = node.length > 0 && flat(node[0]) ? Object.keys(node[0]) : null;
      if (keys && node.every((item) => flat(item) && Object.keys(item).join() === keys.join())) {
        rows.push({ at, keys });
        return node.map((item) => keys.map((key) => item[key]));
      }
      return node.map((item, i) => walk(item, [...at, i]));
    }
    if (node !== null && typeof node === "object") {
      return Object.fromEntries(Object.entries(node).map(([key, item]) => [key, walk(item, [...at, key])]));
    }
    return node;
  };
  return { value: walk(value, []), rows };
}

// The numbers form of a value, as the shell writes it: the count of the numbers and the numbers
// of each long array of tuples of numbers as 64-bit floats, then the value with each such array as
// its length, and where each stands.
function numbersFormOf(value) {
  const numbers = [];
  const entries = [];
  const tuples = (node) =>
    Array.isArray(node) &&
    node.length >= 16 &&
    node.every((t) => Array.isArray(t) && t.length > 0 && t.length === node[0].length && t.every((n) => typeof n === "number"));
  const walk = (node, at) => {
    if (tuples(node)) {
      entries.push({ at, width: node[0].length });
      for (const tuple of node) numbers.push(...tuple);
      return node.length;
    }
    if (Array.isArray(node)) return node.map((item, i) => walk(item, [...at, i]));
    if (node !== null && typeof node === "object") {
      return Object.fromEntries(Object.entries(node).map(([key, item]) => [key, walk(item, [...at, key])]));
    }
    return node;
  };
  const text = Buffer.from(JSON.stringify({ value: walk(value, []), numbers: entries }));
  const head = Float64Array.from([numbers.length, ...numbers]);
  return Buffer.concat([Buffer.from(head.buffer), text]);
}

// Each body by name: how it is answered, and the text of the page's rejection when it fails.
// In this order in one page, so that a body comes both larger and smaller than the one before it.
const BODIES = [
  { name: "large", bytes: 2_000_000, answer: "whole" },
  { name: "small", bytes: 100_000, answer: "whole" },
  { name: "unsized", bytes: 700_000, answer: "chunked" },
  { name: "cut", bytes: 1_000_000, answer: "cut", error: "the connection failed" },
  { name: "larger", bytes: 3_000_000, answer: "whole" },
  { name: "missing", answer: "missing", error: "HTTP 404" },
  { name: "garbled", bytes: 10_000, answer: "garbled", error: "its body is not JSON" },
  { name: "rows", bytes: 500_000, answer: "rows" },
  { name: "rows of a list", bytes: 500_000, answer: "rows", shape: "list" },
  { name: "rows at the top", bytes: 500_000, answer: "rows", shape: "points" },
  { name: "numbers", bytes: 500_000, answer: "numbers", shape: "rings" },
  { name: "numbers miscounted", bytes: 100_000, answer: "numbers miscounted", shape: "rings", error: "its body is not JSON" },
];

function answerBody(response, body) {
  const { answer } = body;
  const numbers = answer.startsWith("numbers");
  const text = JSON.stringify(answer === "rows" ? rowsFormOf(valueFor(body)) : valueFor(body));
  const bytesOf = numbers ? numbersFormOf(valueFor(body)) : Buffer.from(text);
  // More numbers than the body holds.
  if (answer === "numbers miscounted") bytesOf.writeDoubleLE(bytesOf.readDoubleLE(0) + 1, 0);
  const head = { "Content-Type": "application/json", "Cache-Control": "no-store" };
  if (answer === "rows") head["X-Veltrane-Body"] = "rows";
  if (numbers) head["X-Veltrane-Body"] = "numbers";
  if (answer === "missing") {
    response.writeHead(404, { "Content-Type": "text/plain" }).end("no such reply");
  } else if (answer === "garbled") {
    response.writeHead(200, head).end(`${text.slice(0, 500)}`);
  } else if (answer === "chunked") {
    response.writeHead(200, head);
    for (let at = 0; at < bytesOf.length; at += 65_521) response.write(bytesOf.subarray(at, at + 65_521));
    response.end();
  } else if (answer === "cut") {
    response.writeHead(200, { ...head, "Content-Length": bytesOf.length });
    response.write(bytesOf.subarray(0, bytesOf.length / 2), () => response.socket.destroy());
  } else {
    response.writeHead(200, { ...head, "Content-Length": bytesOf.length }).end(bytesOf);
  }
}

// The shell's side of the bridge, scripted: a hello on the stream, and for each call its
// announcement followed at once by an event, which must not be heard before the reply.
async function startBridge() {
  let stream = null;
  const server = http.createServer((request, response) => {
    const url = new URL(request.url, "http://127.0.0.1");
    if (url.pathname === "/") {
      response.writeHead(200, { "Content-Type": "text/html" });
      response.end('<!doctype html><head><script src="/__shell/bridge.js"></script></head><title>bodies</title>');
    } else if (url.pathname === "/__shell/bridge.js") {
      response.writeHead(200, { "Content-Type": "text/javascript" }).end(BRIDGE);
    } else if (url.pathname === "/__shell/events") {
      response.writeHead(200, { "Content-Type": "text/event-stream", "Cache-Control": "no-store" });
      response.write(`data: ${JSON.stringify({ type: "hello", stream: "1" })}\n\n`);
      stream = response;
    } else if (url.pathname === "/__shell/invoke") {
      let text = "";
      request.on("data", (chunk) => (text += chunk));
      request.on("end", () => {
        const call = JSON.parse(text);
        response.writeHead(202).end();
        const frames = [
          { type: "reply", id: call.id, ok: true, body: call.args.name },
          { type: "event", event: "after", payload: call.args.name },
        ];
        for (const frame of frames) stream.write(`data: ${JSON.stringify(frame)}\n\n`);
      });
    } else if (url.pathname.startsWith("/__shell/reply/")) {
      const asked = decodeURIComponent(url.pathname.slice("/__shell/reply/".length));
      const body = BODIES.find(({ name }) => name === asked);
      assert.equal(url.searchParams.get("stream"), "1");
      answerBody(response, body);
    } else {
      response.writeHead(404).end();
    }
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return {
    origin: `http://127.0.0.1:${server.address().port}`,
    close: () => {
      stream?.destroy();
      server.closeAllConnections();
      return new Promise((resolve) => server.close(resolve));
    },
  };
}

// Where the browser reads bodies into a buffer of the page's own, and where it has no such readers.
const READERS = [
  { name: "with BYOB readers", refuseByob: false },
  { name: "in a browser without BYOB readers", refuseByob: true },
];

async function readEveryBody(page, refuseByob) {
  const bridge = await startBridge();
  try {
    await page.goto(`${bridge.origin}/`);
    const heard = await page.evaluate(
      async ([names, refuse]) => {
        if (refuse) {
          const plain = ReadableStream.prototype.getReader;
          ReadableStream.prototype.getReader = function (options) {
            if (options?.mode === "byob") throw new TypeError("no BYOB readers here");
            return plain.call(this);
          };
        }
        const shell = window.__VELTRANE_SHELL__;
        const heard = [];
        let lastHeard = null;
        const last = new Promise((resolve) => (lastHeard = resolve));
        await shell.listen("after", (name) => {
          heard.push(`event after ${name}`);
          if (name === names.at(-1)) lastHeard();
        });
        for (const name of names) {
          const outcome = await shell.invoke("body", { name }).then(
            (value) => JSON.stringify(value),
            (reason) => `rejected: ${reason}`,
          );
          heard.push(`reply ${name}: ${outcome}`);
        }
        await last;
        return heard;
      },
      [BODIES.map(({ name }) => name), refuseByob],
    );
    const expected = BODIES.flatMap((body) => [
      `reply ${body.name}: ${body.error ? `rejected: the shell's reply could not be read: ${body.error}` : JSON.stringify(valueFor(body))}`,
      `event after ${body.name}`,
    ]);
    assert.equal(heard.length, expected.length);
    heard.forEach((line, i) => assert.ok(line === expected[i], `${i}: ${line.slice(0, 120)} … (${line.length} characters)`));
  } finally {
    await bridge.close();
  }
}

export const tests = Object.fromEntries(
  READERS.map(({ name, refuseByob }) => [
    `large replies' bodies read whole, or fail with a clear text and hold nothing up, ${name}`,
    ({ page }) => readEveryBody(page, refuseByob),
  ]),
);
