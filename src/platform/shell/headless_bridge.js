// The headless transport: one Server-Sent-Events stream per page for replies and events, and a
// POST per call that carries the stream's id so that its reply comes back on this stream.
installShell(({ reply, event, lost }) => {
  let stream = null;
  let settle = null;
  const ready = new Promise((resolve, reject) => {
    settle = { resolve, reject };
  });
  ready.catch(() => {});

  const source = new EventSource("/__shell/events");
  source.onmessage = (message) => {
    let data;
    try {
      data = JSON.parse(message.data);
    } catch {
      return;
    }
    if (data.type === "hello") {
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
    if (source.readyState !== EventSource.CLOSED) return;
    const reason = "the shell refused the page's event stream";
    settle.reject(reason);
    lost(reason);
  };

  async function send(id, command, args) {
    const response = await fetch("/__shell/invoke", {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ stream, id, command, args }),
      credentials: "same-origin",
      cache: "no-store",
    });
    if (!response.ok) {
      const text = await response.text();
      throw text || `the shell refused the call (HTTP ${response.status})`;
    }
  }

  return { ready, send };
});
