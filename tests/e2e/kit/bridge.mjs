// Calls a command through the page-side object and gives {ok: reply} or {error: text}, so that a
// test compares answers and refusals alike.
export const invoke = (page, command, args) =>
  page.evaluate(
    ([command, args]) =>
      window.__VELTRANE_SHELL__.invoke(command, args).then(
        (value) => ({ ok: value }),
        (reason) => ({ error: String(reason) }),
      ),
    [command, args],
  );
