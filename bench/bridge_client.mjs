// The headless bridge as a bare client speaks it, for the benchmarks that load the bridge from
// Node: the program's login line, the login, one request, and the event stream.
import net from "node:net";

export const HOST = "127.0.0.1";

// Resolves with the login URL and port of the program's one line on standard output:
// http://127.0.0.1:PORT/__shell/login?token=...
export function loginLine(stdout) {
  return new Promise((resolve) => {
    let text = "";
    stdout.on("data", (chunk) => {
      text += chunk;
      const line = text.match(/^(http:\/\/127\.0\.0\.1:(\d+)\/__shell\/login\?token=[0-9a-f]+)\n/);
      if (line) resolve({ url: line[1], port: Number(line[2]) });
    });
  });
}

// One request on a connection of its own; its whole answer once the server closes it.
export function request(port, head, body = "") {
  return new Promise((resolve, reject) => {
    const socket = net.connect(port, HOST, () => socket.write(head + body));
    let text = "";
    socket.on("data", (chunk) => (text += chunk));
    socket.on("end", () => resolve(text));
    socket.on("error", reject);
  });
}

// The session cookie the login link sets.
export async function login(url, port) {
  const { pathname, search } = new URL(url);
  const answer = await request(port, `GET ${pathname}${search} HTTP/1.1\r\nHost: ${HOST}:${port}\r\nConnection: close\r\n\r\n`);
  const cookie = answer.match(/\r\nSet-Cookie: ([^;]+);/i);
  if (!cookie) throw new Error(`no session cookie: ${answer.slice(0, 200)}`);
  return cookie[1];
}

// Resolves with the stream's id and its socket once its hello arrives, and hands every later
// message to `onMessage`.
export function openEventStream(port, cookie, onMessage) {
  return new Promise((resolve, reject) => {
    const socket = net.connect(port, HOST, () => {
      socket.write(`GET /__shell/events HTTP/1.1\r\nHost: ${HOST}:${port}\r\nCookie: ${cookie}\r\n\r\n`);
    });
    let text = "";
    socket.on("data", (chunk) => {
      text += chunk;
      for (let end; (end = text.indexOf("\n\n")) >= 0; ) {
        const frame = text.slice(0, end);
        text = text.slice(end + 2);
        const data = frame.match(/(?:^|\n)data: (.*)$/s);
        if (!data) continue;
        const message = JSON.parse(data[1]);
        if (message.type === "hello") resolve({ stream: message.stream, socket });
        else onMessage(message);
      }
    });
    socket.on("error", reject);
  });
}
