// Waiting for the page to reach a state, for tests that read it by polling.
import assert from "node:assert/strict";

// Resolves once read() deep-equals expected; past the time, fails with the last difference.
export async function eventually(read, expected, ms = 5000) {
  const deadline = Date.now() + ms;
  for (;;) {
    const value = await read();
    try {
      assert.deepEqual(value, expected);
      return;
    } catch (error) {
      if (Date.now() > deadline) throw error;
      await new Promise((resolve) => setTimeout(resolve, 25));
    }
  }
}

// Resolves once check() answers true.
export async function until(check, ms = 5000) {
  const deadline = Date.now() + ms;
  while (!(await check())) {
    if (Date.now() > deadline) throw new Error(`the condition did not come true within ${ms} ms`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}
