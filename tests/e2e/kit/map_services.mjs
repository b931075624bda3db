// The map's outside services, answered inside the test browser: a small base style per theme,
// glyphs for the cluster counts, and blank hydrography tiles. Every request to these hosts is
// answered here, so no test reaches the real ones.
//
//   await routeMapServices(context);   // once per browser context
//   mapServiceRequests(context)        // the addresses asked for, in order
import zlib from "node:zlib";
import { MAP_SERVICES } from "./services.mjs";

// The hosts the page asks: its base map and the hydrography overlay.
export const MAP_HOSTS = [MAP_SERVICES.baseMap.origin, MAP_SERVICES.hydrography.origin];
const FONT = "Open Sans Semibold";

const LAND = {
  type: "Feature",
  properties: {},
  geometry: { type: "Polygon", coordinates: [[[-141, 42], [-52, 42], [-52, 83], [-141, 83], [-141, 42]]] },
};

function style(dark) {
  return {
    version: 8,
    name: dark ? "fiord" : "positron",
    glyphs: `${MAP_SERVICES.baseMap.origin}/fonts/{fontstack}/{range}.pbf`,
    sources: { land: { type: "geojson", data: LAND } },
    layers: [
      { id: "background", type: "background", paint: { "background-color": dark ? "#2b3b47" : "#dfe8ec" } },
      { id: "land", type: "fill", source: "land", paint: { "fill-color": dark ? "#3b4d59" : "#f3f1ec" } },
    ],
  };
}

// A 5 x 7 pixel face for the characters a cluster count uses.
const FACE = {
  0: ["01110", "10001", "10011", "10101", "11001", "10001", "01110"],
  1: ["00100", "01100", "00100", "00100", "00100", "00100", "01110"],
  2: ["01110", "10001", "00001", "00010", "00100", "01000", "11111"],
  3: ["11110", "00001", "00001", "01110", "00001", "00001", "11110"],
  4: ["00010", "00110", "01010", "10010", "11111", "00010", "00010"],
  5: ["11111", "10000", "11110", "00001", "00001", "10001", "01110"],
  6: ["00110", "01000", "10000", "11110", "10001", "10001", "01110"],
  7: ["11111", "00001", "00010", "00100", "01000", "01000", "01000"],
  8: ["01110", "10001", "10001", "01110", "10001", "10001", "01110"],
  9: ["01110", "10001", "10001", "01111", "00001", "00010", "01100"],
  ".": ["00000", "00000", "00000", "00000", "00000", "01100", "01100"],
  k: ["10000", "10000", "10010", "10100", "11000", "10100", "10010"],
  M: ["10001", "11011", "10101", "10101", "10001", "10001", "10001"],
};
const SCALE = 2;
const BUFFER = 3;

// A signed distance field as the map's text shader expects: 191 on the outline.
function sdf(rows) {
  const w = rows[0].length * SCALE;
  const h = rows.length * SCALE;
  const on = (x, y) => x >= 0 && y >= 0 && x < w && y < h && rows[Math.floor(y / SCALE)][Math.floor(x / SCALE)] === "1";
  const bw = w + 2 * BUFFER;
  const bh = h + 2 * BUFFER;
  const bitmap = Buffer.alloc(bw * bh);
  for (let by = 0; by < bh; by++) {
    for (let bx = 0; bx < bw; bx++) {
      const x = bx - BUFFER;
      const y = by - BUFFER;
      const inside = on(x, y);
      let nearest = 8;
      for (let oy = -8; oy <= 8; oy++) {
        for (let ox = -8; ox <= 8; ox++) {
          if (on(x + ox, y + oy) !== inside) nearest = Math.min(nearest, Math.hypot(ox, oy) - 0.5);
        }
      }
      const signed = inside ? -nearest : nearest;
      bitmap[by * bw + bx] = Math.max(0, Math.min(255, Math.round(255 - 255 * (signed / 8 + 0.25))));
    }
  }
  return { bitmap, width: w, height: h };
}

function varint(value) {
  const bytes = [];
  let v = value >>> 0;
  while (v > 127) {
    bytes.push((v & 127) | 128);
    v >>>= 7;
  }
  bytes.push(v);
  return Buffer.from(bytes);
}
const zigzag = (value) => (value << 1) ^ (value >> 31);
const field = (number, wire, body) => Buffer.concat([varint((number << 3) | wire), body]);
const number = (n, value) => field(n, 0, varint(value));
const bytes = (n, body) => field(n, 2, Buffer.concat([varint(body.length), body]));

function glyphRange(fontstack, range) {
  const [start, end] = range.split("-").map(Number);
  const glyphs = [];
  for (const [char, rows] of Object.entries(FACE)) {
    const id = char.codePointAt(0);
    if (id < start || id > end) continue;
    const { bitmap, width, height } = sdf(rows);
    glyphs.push(
      bytes(3, Buffer.concat([
        number(1, id),
        bytes(2, bitmap),
        number(3, width),
        number(4, height),
        number(5, zigzag(1)),
        number(6, zigzag(-6)),
        number(7, width + 2),
      ])),
    );
  }
  return bytes(1, Buffer.concat([bytes(1, Buffer.from(fontstack)), bytes(2, Buffer.from(range)), ...glyphs]));
}

function crc32(buffer) {
  let crc = ~0;
  for (const byte of buffer) {
    crc ^= byte;
    for (let k = 0; k < 8; k++) crc = (crc >>> 1) ^ (0xedb88320 & -(crc & 1));
  }
  return ~crc >>> 0;
}
function chunk(type, data) {
  const length = Buffer.alloc(4);
  length.writeUInt32BE(data.length);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([Buffer.from(type), data])));
  return Buffer.concat([length, Buffer.from(type), data, crc]);
}
// A fully transparent 1 x 1 PNG.
const BLANK_PNG = Buffer.concat([
  Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
  chunk("IHDR", Buffer.from([0, 0, 0, 1, 0, 0, 0, 1, 8, 6, 0, 0, 0])),
  chunk("IDAT", zlib.deflateSync(Buffer.from([0, 0, 0, 0, 0]))),
  chunk("IEND", Buffer.alloc(0)),
]);

const requests = new WeakMap();
export const mapServiceRequests = (context) => [...(requests.get(context) ?? [])];

// The answer to one request of a map service: {status, contentType, body}.
export function mapServiceAnswer(href) {
  const url = new URL(href);
  const fonts = url.pathname.match(/^\/fonts\/([^/]+)\/(\d+-\d+)\.pbf$/);
  if (url.pathname.startsWith("/styles/")) {
    return { status: 200, contentType: "application/json", body: JSON.stringify(style(url.pathname.endsWith("fiord"))) };
  }
  if (fonts) {
    return { status: 200, contentType: "application/x-protobuf", body: glyphRange(decodeURIComponent(fonts[1]).split(",")[0] || FONT, fonts[2]) };
  }
  if (url.pathname.startsWith("/wms/")) return { status: 200, contentType: "image/png", body: BLANK_PNG };
  return { status: 404, contentType: "text/plain", body: "" };
}

export async function routeMapServices(context) {
  const log = [];
  requests.set(context, log);
  const cors = { "Access-Control-Allow-Origin": "*" };
  for (const host of MAP_HOSTS) {
    await context.route(`${host}/**`, (route) => {
      log.push(new URL(route.request().url()).href);
      const { status, contentType, body } = mapServiceAnswer(route.request().url());
      return route.fulfill({ status, headers: cors, contentType, body });
    });
  }
}
