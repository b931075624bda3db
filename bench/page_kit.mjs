// What the page benchmarks share: their browser, their median, and the timing of a press on Table.
import { createRequire } from "node:module";
import path from "node:path";
import { fileURLToPath } from "node:url";

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const { chromium } = createRequire(import.meta.url)(path.join(repo, "web/node_modules/playwright-core"));

// Debian's Chromium, headless, drawing the map with a software WebGL.
export function launchBrowser() {
  return chromium.launch({
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: ["--headless", "--no-sandbox", "--use-angle=swiftshader", "--enable-unsafe-swiftshader"],
  });
}

export const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

// In the page's own clock, from a press on Table to its row count ("36,500 rows") on screen.
export function timeTablePress(page, countText) {
  return page.evaluate(
    (text) =>
      new Promise((resolve) => {
        const button = [...document.querySelectorAll('[role="group"][aria-label="Series view"] button')].find(
          (element) => element.textContent.trim() === "Table",
        );
        const started = performance.now();
        const check = () => {
          if ([...document.querySelectorAll(".series-table-count span")].some((span) => span.textContent.trim() === text)) {
            resolve(performance.now() - started);
          } else requestAnimationFrame(check);
        };
        button.click();
        check();
      }),
    countText,
  );
}
