// Shared by the page benchmarks: in the page's own clock, from a press on Table to its row count
// ("36,500 rows") on screen.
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
