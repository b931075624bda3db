// The page-side object when the shell ends its event stream, against the shell's demo program
// with a small bound on a stream's unread frames: a reply far past it ends the stream. Replies
// stay on the stream up to 64 MiB here, so that this one is not fetched as a response of its own.
import assert from "node:assert/strict";

export const args = ["--stream-unread-bytes", "1048576", "--large-reply-bytes", "67108864"];

export const tests = {
  "a call in flight on a stream the shell ends rejects, and the page goes on on a new stream": async ({
    page,
  }) => {
    const outcome = await page.evaluate(async () => {
      const shell = window.__VELTRANE_SHELL__;
      const text = (promise) => promise.then(() => "resolved", (reason) => `rejected: ${reason}`);
      const large = await text(shell.invoke("echo", { text: "x".repeat(24 * 1024 * 1024) }));
      const next = await shell.invoke("echo", { n: 1 });
      return { large, next, stopped: document.documentElement.hasAttribute("data-shell-stopped") };
    });
    assert.deepEqual(outcome, {
      large: "rejected: the connection to the shell was lost",
      next: { n: 1 },
      stopped: false,
    });
  },
};
