// Boundary files a test writes itself: a one-polygon shapefile packed byte by byte, and a ZIP
// of one file made with Python's zipfile module.
import { execFileSync } from "node:child_process";

// The main file of a shapefile with one Polygon record of the given closed ring.
export function shapefileBytes(ring) {
  const content = Buffer.alloc(4 + 32 + 8 + 4 + 16 * ring.length);
  content.writeInt32LE(5, 0);
  content.writeInt32LE(1, 36);
  content.writeInt32LE(ring.length, 40);
  content.writeInt32LE(0, 44);
  ring.forEach(([x, y], i) => {
    content.writeDoubleLE(x, 48 + 16 * i);
    content.writeDoubleLE(y, 56 + 16 * i);
  });
  const header = Buffer.alloc(100);
  header.writeInt32BE(9994, 0);
  header.writeInt32BE((100 + 8 + content.length) / 2, 24);
  header.writeInt32LE(1000, 28);
  header.writeInt32LE(5, 32);
  const record = Buffer.alloc(8);
  record.writeInt32BE(1, 0);
  record.writeInt32BE(content.length / 2, 4);
  return Buffer.concat([header, record, content]);
}

export function zipOne(target, file, entryName) {
  execFileSync("python3", [
    "-c",
    "import sys, zipfile\n" +
      "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n" +
      "  z.write(sys.argv[2], sys.argv[3])",
    target,
    file,
    entryName,
  ]);
}
