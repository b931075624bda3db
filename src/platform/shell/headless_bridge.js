// The headless transport: one Server-Sent-Events stream per page for replies and events, and a
// POST per call that carries the stream's id so that its reply comes back on this stream; a large
// reply's body comes as a response of its own. A stream the shell ends is opened again once; when
// that fails the program has stopped, and the page is told at once, through the
// "veltrane:shell-stopped" event and the data-shell-stopped attribute of the root element.
installShell(({ reply, event, lost }) => {
  const STOPPED = "Veltrane has stopped: start it again and open the address it prints";
  let stream = null;
  let stopped = false;
  let settle = null;
  const ready = new Promise((resolve, reject) => {
    settle = { resolve, reject };
  });
  ready.catch(() => {});

  let greeted = false; // the current stream said hello

  function handle(data) {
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
  }

  // A body is read straight into one buffer, sized by its Content-Length and kept for the next
  // body, then decoded once. Fresh memory is what a body of megabytes costs most: every page of it
  // faults on first touch, and the browser's own readers (XMLHttpRequest's growing text, a
  // response's chunks joined) touch several times the body's size in new memory.
  const decoder = new TextDecoder();
  let held = new ArrayBuffer(0);

  // A buffer at least twice as large, or large enough for `needed` bytes, with the first `length`
  // bytes of this one.
  function grown(buffer, length, needed = 0) {
    const larger = new ArrayBuffer(Math.max(2 * buffer.byteLength, needed, 64 * 1024));
    new Uint8Array(larger).set(new Uint8Array(buffer, 0, length));
    return larger;
  }

  // Reads a body into `buffer` from its start, growing it when the body is longer; the buffer
  // and the length read. A browser without BYOB readers gets each chunk copied in instead.
  async function readInto(body, buffer) {
    let byob = null;
    try {
      byob = body.getReader({ mode: "byob" });
    } catch {
      // read chunk by chunk below
    }
    const reader = byob ?? body.getReader();
    let length = 0;
    for (;;) {
      if (length === buffer.byteLength) buffer = grown(buffer, length);
      const chunk = await (byob ? byob.read(new Uint8Array(buffer, length)) : reader.read());
      if (byob && chunk.value) buffer = chunk.value.buffer; // each read hands the buffer back
      if (chunk.done) return { buffer, length };
      if (!byob) {
        const needed = length + chunk.value.byteLength;
        if (needed > buffer.byteLength) buffer = grown(buffer, length, needed);
        new Uint8Array(buffer).set(chunk.value, length);
      }
      length += chunk.value.byteLength;
    }
  }

  async function readBody(response) {
    const declared = Number(response.headers.get("Content-Length")) || 0;
    // A byte to spare, so that the read which finds the end has room to be asked for.
    const start = held.byteLength > declared ? held : new ArrayBuffer(declared + 1);
    held = new ArrayBuffer(0); // a body that fails takes its buffer with it
    let read;
    try {
      read = await readInto(response.body, start);
    } catch {
      throw "the connection failed";
    }
    held = read.buffer;
    return read;
  }

  // The value with the part that `at` leads to from its top, by keys and indices, made into
  // make(part).
  function replacedAt(value, at, make) {
    if (at.length === 0) return make(value);
    let parent = value;
    for (let i = 0; i < at.length - 1; i++) parent = parent[at[i]];
    const last = at[at.length - 1];
    parent[last] = make(parent[last]);
    return value;
  }

  const parsedText = (buffer, start, end) =>
    JSON.parse(decoder.decode(new Uint8Array(buffer, start, end - start)));

  // A body in the numbers form: the count C of its numbers and the C numbers, each a 64-bit float
  // in this machine's order, then {"value": V, "numbers": [{"at": path, "width": W}, ...]} as
  // text, where each path leads from the top of V to the count of arrays of W numbers that stood
  // there, in the order their numbers come. Taking the numbers as they are is what spares their
  // parsing.
  function numbersValue(buffer, length) {
    const count = length >= 8 ? new Float64Array(buffer, 0, 1)[0] : -1;
    const textStart = 8 + 8 * count;
    if (!Number.isSafeInteger(count) || count < 0 || textStart > length) {
      throw new Error("no numbers");
    }
    const numbers = new Float64Array(buffer, 8, count);
    const parsed = parsedText(buffer, textStart, length);
    let value = parsed.value;
    let next = 0;
    const made = (tuples, width) => {
      const list = new Array(tuples);
      for (let i = 0; i < tuples; i++) {
        list[i] =
          width === 2
            ? [numbers[next], numbers[next + 1]]
            : Array.from(numbers.subarray(next, next + width));
        next += width;
      }
      return list;
    };
    for (const { at, width } of parsed.numbers) {
      value = replacedAt(value, at, (tuples) => made(tuples, width));
    }
    if (next !== count) throw new Error("numbers left over");
    return value;
  }

  function parsedBody({ buffer, length }, form) {
    try {
      return form === "numbers" ? numbersValue(buffer, length) : parsedText(buffer, 0, length);
    } catch {
      throw "its body is not JSON";
    }
  }

  // A body in the rows form: {"value": V, "rows": [{"at": path, "keys": [...]}, ...]}, where each
  // path leads from the top of V to an array of value arrays, one for each object. The objects are
  // made again key by key, as parsing them would have made them.
  function unfoldedRows({ value, rows }) {
    const objects = (arrays, keys) => {
      const made = new Array(arrays.length);
      for (let i = 0; i < arrays.length; i++) {
        const values = arrays[i];
        const object = {};
        for (let k = 0; k < keys.length; k++) object[keys[k]] = values[k];
        made[i] = object;
      }
      return made;
    };
    for (const { at, keys } of rows) {
      value = replacedAt(value, at, (arrays) => objects(arrays, keys));
    }
    return value;
  }

  async function getJson(url) {
    let response;
    try {
      response = await fetch(url, { credentials: "same-origin", cache: "no-store" });
    } catch {
      throw "the connection failed";
    }
    if (response.status === 200) {
      const form = response.headers.get("X-Veltrane-Body");
      const body = parsedBody(await readBody(response), form);
      return form === "rows" ? unfoldedRows(body) : body;
    }
    await response.text().catch(() => {});
    throw `HTTP ${response.status}`;
  }

  // A large reply stands on the stream as the name of its body, fetched under the same checks as
  // every call; the same stream id proves that this page is the one that asked.
  async function fetchReply(data) {
    let value;
    try {
      value = await getJson(
        `/__shell/reply/${encodeURIComponent(data.body)}?stream=${encodeURIComponent(stream)}`,
      );
    } catch (error) {
      reply(data.id, false, `the shell's reply could not be read: ${error}`);
      return;
    }
    reply(data.id, data.ok, value);
  }

  // Messages take effect in stream order: while a body is being fetched, the messages behind it
  // wait, so an event emitted after a reply is never heard before it. Each that waited is heard
  // in a task of its own, as it would have been straight off the stream, so that everything a
  // reply's value set going (awaits of any depth) has run before the next message.
  const channel = new MessageChannel();
  const turns = [];
  channel.port1.onmessage = () => turns.shift()();
  const nextTask = () =>
    new Promise((resolve) => {
      turns.push(resolve);
      channel.port2.postMessage(null);
    });
  let waiting = 0;
  let queue = Promise.resolve();
  let source = new EventSource("/__shell/events");
  source.onmessage = (message) => {
    let data;
    try {
      data = JSON.parse(message.data);
    } catch {
      return;
    }
    const fetched = data.type === "reply" && typeof data.body === "string";
    if (!fetched && waiting === 0) {
      handle(data);
      return;
    }
    // The first to wait is a body to fetch: its fetch starts at once.
    const behind = waiting > 0;
    waiting++;
    queue = queue
      .then(() => behind && nextTask())
      .then(() => (fetched ? fetchReply(data) : handle(data)))
      .catch((error) => console.error(error))
      .then(() => {
        waiting--;
      });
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
