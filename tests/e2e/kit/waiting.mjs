// Waiting for the page to reach a state, for tests that read it by polling. The limits only end a
// hung wait; they scale with VELTRANE_TEST_PATIENCE (patience.cjs).
import assert from "node:assert/strict";
import { patient } from "./patience.cjs";

export { patient };

const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Resolves once read() deep-equals expected; past the time, fails with the last difference.
export async function eventually(read, expected, ms = patient(5000)) {
  const deadline = Date.now() + ms;
  for (;;) {
    const value = await read();
    try {
      assert.deepEqual(value, expected);
      return;
    } catch (error) {
      if (Date.now() > deadline) throw error;
      await pause(25);
    }
  }
}

// Resolves once check() answers true; what (a text, or a function giving one) names the
// condition in the failure.
export async function until(check, ms = patient(5000), what = "the condition", everyMs = 50) {
  const deadline = Date.now() + ms;
  while (!(await check())) {
    if (Date.now() > deadline) {
      throw new Error(`${typeof what === "function" ? what() : what} did not come true within ${ms} ms`);
    }
    await pause(everyMs);
  }
}
