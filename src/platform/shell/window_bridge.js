// The window transport: each call goes to the shell's script message handler, whose own answer
// only acknowledges or refuses it; replies and events come back as evaluations of the receiver
// below, in the order the shell sent them; a large reply's value as a text beside its message.
installShell(({ reply, event }) => {
  const handler = window.webkit.messageHandlers.veltrane;

  Object.defineProperty(window, "__VELTRANE_SHELL_RECEIVE__", {
    // A large reply's value comes as a text of its own, which is never read as script.
    value(text, valueText) {
      const message = JSON.parse(text);
      if (valueText !== undefined) {
        try {
          message.value = JSON.parse(valueText);
        } catch {
          Object.assign(message, { ok: false, value: "the shell's reply could not be read" });
        }
      }
      if (message.type === "reply") reply(message.id, message.ok, message.value);
      else if (message.type === "event") event(message.event, message.payload);
    },
    enumerable: false,
    configurable: false,
    writable: false,
  });

  async function send(id, command, args) {
    try {
      await handler.postMessage(JSON.stringify({ id, command, args }));
    } catch (refusal) {
      // The page sees the shell's plain text, as it sees the back end's.
      throw typeof refusal === "string" ? refusal : String(refusal?.message ?? refusal);
    }
  }

  return { ready: Promise.resolve(), send };
});
