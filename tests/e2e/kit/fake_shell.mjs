// A fake page-side shell object for Playwright: the shell's own page_object.js (so invoke,
// listen and the drag region behave as in the product) over a transport whose commands are
// answered in Node by the test's handlers.
//
//   const shell = await installFakeShell(page, { commands: { catalog_status: () => ({...}) } });
//   shell.calls, shell.callsOf(name), await shell.waitForCall(name, n), await shell.emit(event, payload)
//
// A handler gets (args, shell) and returns the reply (or a promise of it); a thrown string or
// error is the rejection text, as the back end sends it. Unknown commands reject with
// "Command NAME not found", unknown shell commands with "shell command NAME is not allowed".
// The window commands, the dialogs (answering null) and the opener are answered by default;
// shell.window.maximized is the window's state, and toggle_maximize emits shell:window.resized.
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { patient } from "./patience.cjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const PAGE_OBJECT = fs.readFileSync(
  path.resolve(here, "../../../src/platform/shell/page_object.js"),
  "utf8",
);

// Runs in the page before its own scripts.
const TRANSPORT = `
installShell(({ reply, event }) => {
  window.__veltraneFakeShellEmit = (name, payload) => event(name, payload);
  return {
    ready: Promise.resolve(),
    async send(id, command, args) {
      // In flight until the page has its reply (settling.mjs).
      const delivered = window.__veltraneTraffic.begin(command);
      const outcome = await window.__veltraneFakeShellInvoke(command, args);
      // Replies arrive on their own turn, as they do over the real channel.
      setTimeout(() => {
        reply(id, outcome.ok, outcome.value);
        delivered();
      }, 0);
    },
  };
});
`;

const SHELL_COMMANDS = new Set([
  "shell:window.is_maximized",
  "shell:window.minimize",
  "shell:window.toggle_maximize",
  "shell:window.close",
  "shell:window.start_dragging",
  "shell:dialog.open",
  "shell:dialog.save",
  "shell:opener.open_url",
  "shell:opener.open_path",
  "shell:opener.show_in_folder",
]);

function defaultHandlers(shell) {
  return {
    "shell:window.is_maximized": () => shell.window.maximized,
    "shell:window.minimize": () => null,
    "shell:window.close": () => null,
    "shell:window.start_dragging": () => null,
    "shell:window.toggle_maximize": async () => {
      shell.window.maximized = !shell.window.maximized;
      await shell.emit("shell:window.resized", shell.window.maximized
        ? { width: 1920, height: 1080 }
        : { width: 1480, height: 900 });
      return null;
    },
    "shell:dialog.open": () => null,
    "shell:dialog.save": () => null,
    "shell:opener.open_url": () => null,
    "shell:opener.open_path": () => null,
    "shell:opener.show_in_folder": () => null,
  };
}

function rejectionText(error) {
  if (typeof error === "string") return error;
  return error instanceof Error ? error.message : JSON.stringify(error);
}

export async function installFakeShell(page, { commands = {} } = {}) {
  const waiters = [];
  const shell = {
    calls: [],
    window: { maximized: false },
    handlers: {},
    callsOf: (command) => shell.calls.filter((call) => call.command === command).map((call) => call.args),
    // Resolves once `count` calls of the command have arrived.
    waitForCall(command, count = 1, ms = patient(10_000)) {
      return new Promise((resolve, reject) => {
        const check = () => shell.callsOf(command).length >= count;
        if (check()) return resolve(shell.callsOf(command));
        const timer = setTimeout(
          () => reject(new Error(`${command} was called ${shell.callsOf(command).length} times, not ${count}`)),
          ms,
        );
        waiters.push(() => {
          if (!check()) return false;
          clearTimeout(timer);
          resolve(shell.callsOf(command));
          return true;
        });
      });
    },
    emit: (event, payload) =>
      page.evaluate(([name, value]) => window.__veltraneFakeShellEmit(name, value), [event, payload]),
  };
  Object.assign(shell.handlers, defaultHandlers(shell), commands);

  await page.exposeBinding("__veltraneFakeShellInvoke", async (_source, command, args) => {
    shell.calls.push({ command, args });
    for (let i = waiters.length - 1; i >= 0; i--) if (waiters[i]()) waiters.splice(i, 1);
    if (command.startsWith("shell:") && !SHELL_COMMANDS.has(command)) {
      return { ok: false, value: `shell command ${command} is not allowed` };
    }
    const handler = shell.handlers[command];
    if (!handler) return { ok: false, value: `Command ${command} not found` };
    try {
      const value = await handler(args, shell);
      return { ok: true, value: value === undefined ? null : value };
    } catch (error) {
      return { ok: false, value: rejectionText(error) };
    }
  });
  await page.addInitScript({ content: `${PAGE_OBJECT}\n${TRANSPORT}` });
  return shell;
}

// A reply the test gives later: `const d = deferred(); handler: () => d.promise; d.resolve(x)`.
export function deferred() {
  let resolve;
  let reject;
  const promise = new Promise((ok, fail) => {
    resolve = ok;
    reject = fail;
  });
  return { promise, resolve, reject };
}
