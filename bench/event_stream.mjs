// The headless bridge's event stream as a bare client reads it, for the benchmarks that load the
// bridge from Node: resolves with the stream's id and its socket once its hello arrives, and hands
// every later message to `onMessage`.
import net from "node:net";

export const HOST = "127.0.0.1";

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
