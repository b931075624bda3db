// The headless transport: one Server-Sent-Events stream per page for replies and events, and a
// POST per call that carries the stream's id so that its reply comes back on this stream. A
// stream the shell ends is opened again once; when that fails the program has stopped, and the
// page is told at once, through the "veltrane:shell-stopped" event and the data-shell-stopped
// attribute of the root element.
installShell(({ reply, event, lost }) => {
  const STOPPED = "Veltrane has stopped: start it again and open the address it prints";
  let stream = null;
  let stopped = false;
  let settle = null;
  const ready = new Promise((resolve, reject) => {
    settle = { resolve, reject };
  });
  ready.catch(() => {});

  let source = new EventSource("/__shell/events");
  let greeted = false; // the current stream said hello
  source.onmessage = (message) => {
    let data;
    try {
      data = JSON.parse(message.data);
    } catch {
      return;
    }
    if (data.type === "hello") {
      greeted = true;
      // A new stream after a reconnect: replies owed to the old one are gone.
      if (stream !== null && stream !== data.stream) lost("the connection to the shell was lost");
      stream = data.stream;
      settle.resolve();
    } else if (data.type === "reply") {
      reply(data.id, data.ok, data.value);
    } else if (data.type === "event") {
      event(data.event, data.payload);
    }
  };
  source.onerror = () => {
    if (source.readyState === EventSource.CLOSED && stream === null) {
      const reason = "the shell refused the page's event stream";
      settle.reject(reason);
      lost(reason);
      return;
    }
    if (stream === null || stopped) return;
    source.close();
    // The shell ends a stream whose page stopped reading it: a new one says hello, and that
    // rejects the calls in flight. A program that is gone, or a new one that does not know this
    // page, answers no new stream.
    if (greeted) {
      greeted = false;
      const { onmessage, onerror } = source;
      source = new EventSource("/__shell/events");
      Object.assign(source, { onmessage, onerror });
      return;
    }
    stopped = true;
    lost(STOPPED);
    document.documentElement.setAttribute("data-shell-stopped", "");
    window.dispatchEvent(new Event("veltrane:shell-stopped"));
  };

  async function send(id, command, args) {
    if (stopped) throw STOPPED;
    const response = await fetch("/__shell/invoke", {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ stream, id, command, args }),
      credentials: "same-origin",
      cache: "no-store",
    });
    // Read to its end, so that no answer is left aborted.
    const text = await response.text();
    if (!response.ok) throw text || `the shell refused the call (HTTP ${response.status})`;
  }

  return { ready, send };
});
