// The real program, headless, with its test hooks: the page loads under the security policy and
// reaches the dispatcher through the page-side object.
import assert from "node:assert/strict";
import { patient, until } from "./kit/waiting.mjs";

export const args = ["--test-hooks"];

export const tests = {
  "the page loads with the page-side object": async ({ page }) => {
    // A first-run HYDAT setup dialog would make the rest of the page inert once it appears.
    await page.addInitScript(() => localStorage.setItem("veltrane-hydat-online-only", "true"));
    await page.reload();
    await page.getByRole("img", { name: "Veltrane" }).waitFor();
    assert.equal(await page.title(), "Veltrane");
    assert.equal(await page.evaluate(() => typeof window.__VELTRANE_SHELL__), "object");
  },

  "commands answer with replies and the shell's texts": async ({ page }) => {
    const answers = await page.evaluate(async () => {
      const shell = window.__VELTRANE_SHELL__;
      const outcome = (promise) =>
        promise.then(
          (value) => ({ ok: value }),
          (reason) => ({ error: String(reason) }),
        );
      return [
        await outcome(shell.invoke("cancel_job", { jobId: "abc" })),
        await outcome(shell.invoke("list_Stations", {})),
        await outcome(shell.invoke("cancel_job", {})),
        await outcome(shell.invoke("cancel_job", { jobId: 5 })),
      ];
    });
    assert.deepEqual(answers, [
      { ok: null },
      { error: "Command list_Stations not found" },
      {
        error:
          "invalid args `jobId` for command `cancel_job`: command cancel_job missing required key jobId",
      },
      {
        error:
          "invalid args `jobId` for command `cancel_job`: invalid type: integer `5`, expected a string",
      },
    ]);
  },

  "job progress arrives before the reply that follows it": async ({ page }) => {
    const seen = await page.evaluate(async () => {
      const shell = window.__VELTRANE_SHELL__;
      const seen = [];
      const stop = await shell.listen("job-progress", (p) =>
        seen.push(`${p.jobId} ${p.phase} ${p.completed}/${p.total}`),
      );
      await shell.invoke("test_progress", { jobId: "j1", count: 3 });
      seen.push("reply");
      stop();
      return seen;
    });
    assert.deepEqual(seen, ["j1 test 1/3", "j1 test 2/3", "j1 test 3/3", "reply"]);
  },

  // Small or large (a large one's body fetched apart from the stream), a reply keeps its place:
  // the event emitted before it is heard before its value is delivered, the one after, after.
  "a reply keeps its place between the events emitted before and after it": async ({ page }) => {
    for (const bytes of [16, 300_000, 6_000_000]) {
      const seen = await page.evaluate(async (size) => {
        const shell = window.__VELTRANE_SHELL__;
        const seen = [];
        let heardAfter = null;
        const after = new Promise((resolve) => (heardAfter = resolve));
        const stop = await shell.listen("job-progress", (p) => {
          if (p.jobId !== `large ${size}`) return;
          seen.push(`${p.completed}/${p.total}`);
          if (p.completed === 2) heardAfter();
        });
        // Heard a few awaits deep, as the page's query layer hears it.
        const deep = async (depth) =>
          depth === 0
            ? shell.invoke("test_large_reply", { jobId: `large ${size}`, bytes: size })
            : await deep(depth - 1);
        const value = await deep(4);
        seen.push(`reply of ${value.length}, ${/^x*$/.test(value)}`);
        await after;
        stop();
        return seen;
      }, bytes);
      assert.deepEqual(seen, ["1/2", `reply of ${bytes}, true`, "2/2"], `${bytes} bytes`);
    }
    const refused = await page.evaluate(() =>
      window.__VELTRANE_SHELL__.invoke("test_large_reply", { jobId: "j", bytes: 16 * 1024 * 1024 + 1 }).catch(String),
    );
    assert.equal(refused, "test_large_reply: bytes must be at most 16777216");
  },

  // A short wait sent after a long one answers first only when the two run side by side; one
  // after the other, the long one always answers first. A busy machine may delay the second
  // call past the first's end, so a round that comes out the other way is tried again.
  "asynchronous commands run side by side": async ({ page }) => {
    await until(async () => {
      const order = await page.evaluate(async () => {
        const shell = window.__VELTRANE_SHELL__;
        const order = [];
        const long = shell.invoke("test_wait", { ms: 1000 }).then((reply) => order.push(reply));
        const short = shell.invoke("test_wait", { ms: 1 }).then((reply) => order.push(reply));
        await Promise.all([long, short]);
        return order;
      });
      assert.deepEqual([...order].sort((a, b) => a - b), [1, 1000]);
      return order[0] === 1;
    }, patient(10_000), "the short wait answering before the long one");
  },
};

