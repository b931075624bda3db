// Serves the built page (dist/) on loopback the way the shell does: absolute paths, the start
// page for any unknown path, and a security policy with script-src 'self' on every HTML answer.
// `/__kit/blank` is an empty page of the same origin, for setting local storage before a test.
import fs from "node:fs";
import http from "node:http";
import path from "node:path";
import { MAP_HOSTS } from "./map_services.mjs";
import { MAP_SERVICES } from "./services.mjs";

const GLYPH_HOSTS = Object.values(MAP_SERVICES)
  .filter((service) => service.fonts)
  .map((service) => service.origin);

export const PAGE_POLICY = [
  "default-src 'self'",
  // The map's hosts, as the product's policy names them; kit/map_services.mjs answers them.
  `connect-src 'self' ${MAP_HOSTS.join(" ")}`,
  `img-src 'self' data: blob: ${MAP_HOSTS.join(" ")}`,
  `font-src 'self' data: ${GLYPH_HOSTS.join(" ")}`,
  "style-src 'self' 'unsafe-inline'",
  "worker-src 'self' blob:",
  "child-src 'self' blob:",
  "script-src 'self'",
].join("; ");

const TYPES = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript",
  ".mjs": "text/javascript",
  ".css": "text/css",
  ".png": "image/png",
  ".svg": "image/svg+xml",
  ".woff2": "font/woff2",
  ".json": "application/json",
};

export async function startPageServer(root) {
  const index = path.join(root, "index.html");
  if (!fs.existsSync(index)) throw new Error(`no built page at ${root}: run npm run build in web/`);
  const server = http.createServer((request, response) => {
    const url = new URL(request.url, "http://127.0.0.1");
    if (url.pathname === "/__kit/blank") {
      response.writeHead(200, { "Content-Type": TYPES[".html"], "Content-Security-Policy": PAGE_POLICY });
      response.end("<!doctype html><title>blank</title>");
      return;
    }
    let file = path.join(root, path.normalize(decodeURIComponent(url.pathname)));
    if (!file.startsWith(root) || !fs.existsSync(file) || fs.statSync(file).isDirectory()) file = index;
    const type = TYPES[path.extname(file)] ?? "application/octet-stream";
    const headers = { "Content-Type": type, "Cache-Control": "no-store" };
    if (type.startsWith("text/html")) headers["Content-Security-Policy"] = PAGE_POLICY;
    response.writeHead(200, headers);
    fs.createReadStream(file).pipe(response);
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const origin = `http://127.0.0.1:${server.address().port}`;
  return { origin, close: () => new Promise((resolve) => server.close(resolve)) };
}
