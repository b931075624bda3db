// The page-side object of the shell, window.__VELTRANE_SHELL__: invoke and listen over a
// transport that the rest of the bootstrap connects, and the window's drag region. It is
// defined before any page script runs; its presence is the page's desktop test.
"use strict";

function installShell(connect) {
  if (Object.prototype.hasOwnProperty.call(window, "__VELTRANE_SHELL__")) return;

  const pending = new Map(); // call id -> { resolve, reject }
  const listeners = new Map(); // event name -> Set of handlers
  let nextId = 1;

  const transport = connect({
    reply(id, ok, value) {
      const call = pending.get(id);
      if (!call) return;
      pending.delete(id);
      if (ok) call.resolve(value);
      else call.reject(value);
    },
    event(name, payload) {
      const handlers = listeners.get(name);
      if (!handlers) return;
      for (const handler of [...handlers]) {
        try {
          handler(payload);
        } catch (error) {
          console.error(error);
        }
      }
    },
    // The replies of calls in flight can no longer arrive.
    lost(reason) {
      for (const call of pending.values()) call.reject(reason);
      pending.clear();
    },
  });

  // A promise of the parsed reply, rejected with the back end's plain text. It settles with the
  // reply itself, even when the reply comes before the call's sending is acknowledged: so what
  // the reply sets going runs before any later message of the shell is heard.
  async function invoke(command, args = {}) {
    await transport.ready;
    const id = nextId++;
    let call = null;
    const reply = new Promise((resolve, reject) => {
      call = { resolve, reject };
      pending.set(id, call);
    });
    transport.send(id, String(command), args ?? {}).catch((error) => {
      if (pending.get(id) !== call) return; // answered already
      pending.delete(id);
      call.reject(error);
    });
    return reply;
  }

  // Resolves, once events can arrive, to a function that stops this listener.
  async function listen(event, handler) {
    await transport.ready;
    const name = String(event);
    if (!listeners.has(name)) listeners.set(name, new Set());
    const entry = (payload) => handler(payload);
    listeners.get(name).add(entry);
    return () => {
      const handlers = listeners.get(name);
      if (!handlers) return;
      handlers.delete(entry);
      if (handlers.size === 0) listeners.delete(name);
    };
  }

  // A primary-button press on the marked element itself drags the window; a double click
  // maximizes or restores it.
  document.addEventListener("mousedown", (event) => {
    if (event.button !== 0 || event.detail > 2) return;
    const target = event.target;
    if (!(target instanceof Element) || !target.hasAttribute("data-shell-drag-region")) return;
    const command =
      event.detail === 2 ? "shell:window.toggle_maximize" : "shell:window.start_dragging";
    invoke(command).catch(() => {});
  });

  Object.defineProperty(window, "__VELTRANE_SHELL__", {
    value: Object.freeze({ invoke, listen }),
    enumerable: false,
    configurable: false,
    writable: false,
  });
}
