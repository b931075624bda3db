// Without --test-hooks the test commands do not exist.
import assert from "node:assert/strict";

export const args = [];

export const tests = {
  "test commands are not registered": async ({ page }) => {
    const texts = await page.evaluate(async () => {
      const shell = window.__VELTRANE_SHELL__;
      const text = (promise) => promise.then(() => "resolved", (reason) => String(reason));
      return [
        await text(shell.invoke("test_progress", { jobId: "j", count: 1 })),
        await text(shell.invoke("test_wait", { ms: 1 })),
        await text(shell.invoke("test_large_reply", { jobId: "j", bytes: 1 })),
      ];
    });
    assert.deepEqual(texts, [
      "Command test_progress not found",
      "Command test_wait not found",
      "Command test_large_reply not found",
    ]);
  },
};
