// The page-side object over the headless bridge, against the shell's demo program
// (build/tests/platform/shell/shell_headless_demo) and its test page.
import assert from "node:assert/strict";
import { createRequire } from "node:module";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { eventually } from "./kit/waiting.mjs";

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const { chromium } = createRequire(import.meta.url)(path.join(repo, "web/node_modules/playwright-core"));

export const args = ["--test-hooks"];

// What a page invokes, in order, as the bridge posts it.
function recordInvocations(page) {
  const commands = [];
  page.on("request", (request) => {
    if (request.url().endsWith("/__shell/invoke")) commands.push(JSON.parse(request.postData()).command);
  });
  return commands;
}

// A browser of its own with its HTTP cache on: the runner's routes turn the cache off.
async function withCachingBrowser(body) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "veltrane-e2e-cache-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run"],
  });
  try {
    return await body(await context.newPage());
  } finally {
    await context.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
}

export const tests = {
  "a reload revalidates the page with a 304 and takes its hashed files from the cache": async ({ shell }) => {
    const transfers = await withCachingBrowser(async (page) => {
      await page.goto(shell.loginUrl);
      await page.locator("#status").getByText("desktop").waitFor();
      await page.reload();
      await page.locator("#status").getByText("desktop").waitFor();
      return page.evaluate(() =>
        Object.fromEntries(
          performance
            .getEntriesByType("navigation")
            .concat(performance.getEntriesByType("resource"))
            .map((entry) => [new URL(entry.name).pathname, { transferred: entry.transferSize, size: entry.decodedBodySize }]),
        ),
      );
    });
    // Revalidated: less came over than the page holds, so no body did.
    assert.ok(transfers["/"].transferred > 0 && transfers["/"].transferred < transfers["/"].size, JSON.stringify(transfers));
    for (const file of ["/assets/app.js", "/assets/style.css"]) {
      // Nothing crossed the network, yet the whole file was there.
      assert.equal(transfers[file]?.transferred, 0, file);
      assert.ok(transfers[file].size > 0, file);
    }
  },

  "the page-side object exists before the page's own scripts run": async ({ page }) => {
    assert.equal(await page.locator("html").getAttribute("data-shell-at-start"), "object");
    assert.equal(await page.locator("#status").textContent(), "desktop");
    assert.deepEqual(await page.evaluate(() => Object.keys(window.__VELTRANE_SHELL__).sort()), [
      "invoke",
      "listen",
    ]);
  },

  "invoke resolves with the parsed reply": async ({ page }) => {
    const reply = await page.evaluate(() =>
      window.__VELTRANE_SHELL__.invoke("echo", { query: { provinces: ["ON"], limit: 10000 } }),
    );
    assert.deepEqual(reply, { query: { limit: 10000, provinces: ["ON"] } });
  },

  "failures reject with the back end's plain text": async ({ page }) => {
    const texts = await page.evaluate(async () => {
      const shell = window.__VELTRANE_SHELL__;
      const text = (promise) => promise.then(() => "resolved", (reason) => reason);
      return [
        await text(shell.invoke("list_Stations", {})),
        await text(shell.invoke("fail", { message: "HYDAT is not installed" })),
        await text(shell.invoke("shell:window.set_title", { title: "x" })),
        await text(shell.invoke("shell:opener.open_url", { url: "file:///etc/passwd" })),
      ];
    });
    assert.deepEqual(texts, [
      "Command list_Stations not found",
      "HYDAT is not installed",
      "shell command shell:window.set_title is not allowed",
      "url not allowed by the opener's scope: file:///etc/passwd",
    ]);
  },

  "calls in flight answer independently": async ({ page }) => {
    const replies = await page.evaluate(() =>
      Promise.all([1, 2, 3, 4, 5].map((n) => window.__VELTRANE_SHELL__.invoke("echo", { n }))),
    );
    assert.deepEqual(replies, [{ n: 1 }, { n: 2 }, { n: 3 }, { n: 4 }, { n: 5 }]);
  },

  "events emitted before a reply arrive before it, and a stopped listener hears no more": async ({
    page,
  }) => {
    const seen = await page.evaluate(async () => {
      const shell = window.__VELTRANE_SHELL__;
      const seen = [];
      const stop = await shell.listen("fake-progress", (payload) => seen.push(`event ${payload.n}`));
      seen.push(`reply ${await shell.invoke("emit_then_reply", { count: 4 })}`);
      stop();
      await shell.invoke("emit_then_reply", { count: 2 });
      return seen;
    });
    assert.deepEqual(seen, ["event 0", "event 1", "event 2", "event 3", "reply done"]);
  },

  "a large reply arrives whole and after the events emitted before it": async ({ page }) => {
    // Counted as the browser sends them: a fetched response's timing entry may be filed a task
    // after its body has been read.
    let fetched = 0;
    page.on("request", (request) => {
      if (new URL(request.url()).pathname.startsWith("/__shell/reply/")) fetched++;
    });
    const seen = await page.evaluate(async () => {
      const shell = window.__VELTRANE_SHELL__;
      const seen = [];
      const stop = await shell.listen("fake-progress", (payload) => seen.push(`event ${payload.n}`));
      const reply = await shell.invoke("emit_then_reply", { count: 4, padding: 300000 });
      seen.push(`reply of ${reply.length}: ${reply === "done" + ".".repeat(300000)}`);
      stop();
      return seen;
    });
    assert.deepEqual(seen, ["event 0", "event 1", "event 2", "event 3", "reply of 300004: true"]);
    assert.equal(fetched, 1);
  },

  "a large reply of long arrays of numbers, such as a boundary's rings, comes as its text parses": async ({
    page,
  }) => {
    const forms = [];
    page.on("response", (response) => {
      const headers = response.headers();
      if (new URL(response.url()).pathname.startsWith("/__shell/reply/")) forms.push(`${headers["x-veltrane-body"]} ${headers["content-type"]}`);
    });
    const same = await page.evaluate(async () => {
      const numbers = [-0.5, 0.1, 0.30000000000000004, 1e-7, 5e-324, 1.7976931348623157e308, -83.8193208941299, 2 ** 53 + 2, 100, 0];
      const ring = Array.from({ length: 5000 }, (_, i) => [numbers[i % numbers.length], -i / 7]);
      const triples = Array.from({ length: 20 }, (_, i) => [i, -i, i * 1e10]);
      // Keys in bytewise order, as the echo writes them.
      const value = { geojson: { coordinates: [[ring, ring.slice(0, 15)], [ring.slice(0, 16)]] }, name: "débit", tail: [1, "x"], triples };
      const echoed = await window.__VELTRANE_SHELL__.invoke("echo", value);
      return JSON.stringify(echoed) === JSON.stringify(value);
    });
    assert.equal(same, true);
    assert.deepEqual(forms, ["numbers application/octet-stream"]);
  },

  "replies of 40 and 100 MB arrive, one at a time and two at once, and the stream goes on": async ({
    page,
  }) => {
    const outcome = await page.evaluate(async () => {
      const shell = window.__VELTRANE_SHELL__;
      // Its length and ends: the whole text compared would take as much memory again.
      const seen = (reply) => `${reply.length} ${reply.slice(0, 5)} ${reply.at(-1)}`;
      const large = (padding) => shell.invoke("emit_then_reply", { padding }).then(seen);
      const one = [await large(40_000_000), await large(100_000_000)];
      const both = await Promise.all([large(40_000_000), large(100_000_000)]);
      const after = await shell.invoke("echo", { n: 1 });
      return { one, both, after, stopped: document.documentElement.hasAttribute("data-shell-stopped") };
    });
    const forty = "40000004 done. .";
    const hundred = "100000004 done. .";
    assert.deepEqual(outcome, { one: [forty, hundred], both: [forty, hundred], after: { n: 1 }, stopped: false });
  },

  "a large reply's body is handed once, and only to the stream that asked": async ({ page }) => {
    const statuses = await page.evaluate(async () => {
      // Two raw streams of this page's own, as the bridge speaks on them.
      const open = () =>
        new Promise((resolve) => {
          const source = new EventSource("/__shell/events");
          const messages = [];
          let waiter = null;
          source.onmessage = (message) => {
            messages.push(JSON.parse(message.data));
            waiter?.();
          };
          const next = (test) =>
            new Promise((found) => {
              const look = () => {
                const message = messages.find(test);
                if (message) found(message);
                else waiter = look;
              };
              look();
            });
          next((message) => message.type === "hello").then((hello) => resolve({ source, stream: hello.stream, next }));
        });
      const asker = await open();
      const other = await open();
      await fetch("/__shell/invoke", {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify({ stream: asker.stream, id: 1, command: "emit_then_reply", args: { padding: 300000 } }),
      });
      const announced = await asker.next((message) => message.type === "reply");
      const url = (stream) => `/__shell/reply/${announced.body}?stream=${stream}`;
      const statuses = [];
      for (const stream of [other.stream, asker.stream, asker.stream]) {
        const response = await fetch(url(stream), { cache: "no-store" });
        statuses.push(response.status === 200 ? (await response.json()).length : response.status);
      }
      asker.source.close();
      other.source.close();
      return { value: "value" in announced, statuses };
    });
    assert.deepEqual(statuses, { value: false, statuses: [404, 300004, 404] });
  },

  "every open page hears the events": async ({ page, context, shell }) => {
    const other = await context.newPage();
    await other.goto(`${shell.origin}/`);
    await other.evaluate(async () => {
      window.heard = [];
      await window.__VELTRANE_SHELL__.listen("fake-progress", (payload) => window.heard.push(payload.n));
    });
    await page.evaluate(() => window.__VELTRANE_SHELL__.invoke("emit_then_reply", { count: 3 }));
    await eventually(() => other.evaluate(() => window.heard), [0, 1, 2]);
    await other.close();
  },

  "the drag region drags on a press and maximizes on a double click": async ({ page }) => {
    const commands = recordInvocations(page);
    await page.click("#drag", { position: { x: 200, y: 10 } });
    await eventually(() => [...commands], ["shell:window.start_dragging"]);
    await page.click("#drag-child");
    await page.click("#drag", { button: "right", position: { x: 200, y: 10 } });
    await page.dblclick("#drag", { position: { x: 300, y: 10 } });
    await eventually(() => [...commands], [
      "shell:window.start_dragging",
      "shell:window.start_dragging",
      "shell:window.toggle_maximize",
    ]);
  },

  "a test-hook body that is not an object is refused, not a server failure": async ({ shell }) => {
    await assert.rejects(shell.request("/__shell/test/dialog-answer", [1]), /HTTP 400 invalid answer/);
  },

  "a chosen save path reaches the opener, which the headless shell refuses": async ({ page, shell }) => {
    await shell.request("/__shell/test/dialog-answer", { kind: "save", answer: "/tmp/e2e/a.csv" });
    const results = await page.evaluate(async () => {
      const shell = window.__VELTRANE_SHELL__;
      const text = (promise) => promise.then((value) => value, (reason) => `rejected: ${reason}`);
      const path = await shell.invoke("shell:dialog.save", {
        defaultPath: "a.csv",
        filters: [{ name: "Comma-separated values", extensions: ["csv"] }],
      });
      return [
        path,
        await text(shell.invoke("shell:opener.open_path", { path })),
        await text(shell.invoke("shell:opener.open_path", { path: "/tmp/e2e/b.csv" })),
        await text(shell.invoke("shell:dialog.save", { defaultPath: "b.csv", filters: [] })),
        await text(shell.invoke("shell:window.is_maximized", {})),
      ];
    });
    assert.deepEqual(results, [
      "/tmp/e2e/a.csv",
      "rejected: the opener is not available in the headless shell",
      "rejected: path not allowed by the opener's scope: /tmp/e2e/b.csv",
      null,
      false,
    ]);
    assert.deepEqual(await shell.request("/__shell/test/opener-log"), [
      { command: "shell:opener.open_path", args: { path: "/tmp/e2e/a.csv" } },
    ]);
  },

  "the policy blocks an inline script, and the harness sees the violation": async ({
    page,
    cspViolations,
    allowCspViolations,
  }) => {
    await page.evaluate(() => {
      const script = document.createElement("script");
      script.textContent = "window.inlineRan = true";
      document.head.append(script);
    });
    await eventually(() => cspViolations().length > 0, true);
    assert.equal(await page.evaluate(() => window.inlineRan), undefined);
    allowCspViolations();
  },

  "the bridge answers only the logged-in browser": async ({ page, shell }) => {
    assert.equal(await page.evaluate(() => fetch("/__shell/bridge.js").then((r) => r.status)), 200);
    assert.equal((await fetch(`${shell.origin}/__shell/bridge.js`)).status, 403);
    assert.equal((await fetch(`${shell.origin}/`)).status, 200);
  },
};
