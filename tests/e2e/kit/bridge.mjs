import { drawn } from "./settling.mjs";
import { patient, until } from "./waiting.mjs";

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

// The calls a page makes to the real program and the replies its event stream brings, seen
// through the browser's debugging protocol; made before the page loads.
//
//   const calls = await watchCalls(page);
//   await page.goto(origin);
//   calls.commands()        // the commands called so far, in order
//   await calls.settled()   // every call answered and taken in, and the page drawn since
export async function watchCalls(page) {
  const asked = new Map(); // "stream id" -> command
  const answered = new Set();
  const streams = new Map(); // the event stream's request -> the stream it is
  page.on("request", (request) => {
    if (!request.url().endsWith("/__shell/invoke")) return;
    const { stream, id, command } = JSON.parse(request.postData());
    asked.set(`${stream} ${id}`, command);
  });
  const session = await page.context().newCDPSession(page);
  session.on("Network.eventSourceMessageReceived", ({ requestId, data }) => {
    let message;
    try {
      message = JSON.parse(data);
    } catch {
      return; // not the bridge's
    }
    if (message.type === "hello") streams.set(requestId, message.stream);
    else if (message.type === "reply") answered.add(`${streams.get(requestId)} ${message.id}`);
  });
  await session.send("Network.enable");
  const unanswered = () => [...asked].filter(([key]) => !answered.has(key)).map(([, command]) => command);

  return {
    commands: () => [...asked.values()],
    async settled(ms = patient(10_000)) {
      for (;;) {
        await until(() => unanswered().length === 0, ms, () => `the replies to ${unanswered().join(", ")}`);
        const before = asked.size;
        // This reply comes behind those on the stream, and the page takes a message in only once
        // all that the one before set going has run.
        await invoke(page, "hydat_status");
        await drawn(page);
        if (asked.size === before + 1 && unanswered().length === 0) return;
      }
    },
  };
}
