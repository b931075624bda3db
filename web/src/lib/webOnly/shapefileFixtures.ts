// Small shapefiles and ZIP archives written by the tests themselves.
type Ring = [number, number][];

function bytes(length: number) {
  const buffer = new ArrayBuffer(length);
  return { buffer, view: new DataView(buffer) };
}

// Polygons (shape type 5) or points (1), one record each.
export function shpFile(shapes: { polygon?: Ring; point?: [number, number] }[]): Uint8Array {
  const records = shapes.map((shape) => {
    if (shape.point) {
      const { buffer, view } = bytes(20);
      view.setInt32(0, 1, true);
      view.setFloat64(4, shape.point[0], true);
      view.setFloat64(12, shape.point[1], true);
      return new Uint8Array(buffer);
    }
    const ring = shape.polygon ?? [];
    const { buffer, view } = bytes(44 + 4 + 16 * ring.length);
    view.setInt32(0, 5, true);
    const xs = ring.map((p) => p[0]);
    const ys = ring.map((p) => p[1]);
    [Math.min(...xs), Math.min(...ys), Math.max(...xs), Math.max(...ys)].forEach((v, i) => view.setFloat64(4 + 8 * i, v, true));
    view.setInt32(36, 1, true);
    view.setInt32(40, ring.length, true);
    view.setInt32(44, 0, true);
    ring.forEach(([x, y], i) => {
      view.setFloat64(48 + 16 * i, x, true);
      view.setFloat64(56 + 16 * i, y, true);
    });
    return new Uint8Array(buffer);
  });
  const total = 100 + records.reduce((sum, r) => sum + 8 + r.length, 0);
  const { buffer, view } = bytes(total);
  const out = new Uint8Array(buffer);
  view.setInt32(0, 9994);
  view.setInt32(24, total / 2);
  view.setInt32(28, 1000, true);
  view.setInt32(32, shapes[0]?.point ? 1 : 5, true);
  let offset = 100;
  records.forEach((record, i) => {
    view.setInt32(offset, i + 1);
    view.setInt32(offset + 4, record.length / 2);
    out.set(record, offset + 8);
    offset += 8 + record.length;
  });
  return out;
}

// One character field NAME of 20 bytes.
export function dbfFile(names: string[]): Uint8Array {
  const headerLength = 32 + 32 + 1;
  const recordLength = 1 + 20;
  const { buffer, view } = bytes(headerLength + recordLength * names.length + 1);
  const out = new Uint8Array(buffer);
  view.setUint8(0, 3);
  view.setUint32(4, names.length, true);
  view.setUint16(8, headerLength, true);
  view.setUint16(10, recordLength, true);
  out.set(new TextEncoder().encode('NAME'), 32);
  view.setUint8(32 + 11, 'C'.charCodeAt(0));
  view.setUint8(32 + 16, 20);
  view.setUint8(64, 0x0d);
  names.forEach((name, i) => {
    const at = headerLength + recordLength * i;
    out.fill(0x20, at, at + recordLength);
    out.set(new TextEncoder().encode(name.slice(0, 20)), at + 1);
  });
  view.setUint8(out.length - 1, 0x1a);
  return out;
}

function crc32(data: Uint8Array): number {
  let crc = ~0;
  for (const byte of data) {
    crc ^= byte;
    for (let k = 0; k < 8; k++) crc = (crc >>> 1) ^ (0xedb88320 & -(crc & 1));
  }
  return ~crc >>> 0;
}

// A stored (uncompressed) ZIP archive.
export function zipFile(entries: Record<string, Uint8Array | string>): Uint8Array {
  const encoder = new TextEncoder();
  const locals: Uint8Array[] = [];
  const centrals: Uint8Array[] = [];
  let offset = 0;
  for (const [name, content] of Object.entries(entries)) {
    const data = typeof content === 'string' ? encoder.encode(content) : content;
    const nameBytes = encoder.encode(name);
    const crc = crc32(data);
    const local = bytes(30 + nameBytes.length + data.length);
    local.view.setUint32(0, 0x04034b50, true);
    local.view.setUint16(4, 20, true);
    local.view.setUint32(14, crc, true);
    local.view.setUint32(18, data.length, true);
    local.view.setUint32(22, data.length, true);
    local.view.setUint16(26, nameBytes.length, true);
    const localBytes = new Uint8Array(local.buffer);
    localBytes.set(nameBytes, 30);
    localBytes.set(data, 30 + nameBytes.length);
    const central = bytes(46 + nameBytes.length);
    central.view.setUint32(0, 0x02014b50, true);
    central.view.setUint16(4, 20, true);
    central.view.setUint16(6, 20, true);
    central.view.setUint32(16, crc, true);
    central.view.setUint32(20, data.length, true);
    central.view.setUint32(24, data.length, true);
    central.view.setUint16(28, nameBytes.length, true);
    central.view.setUint32(42, offset, true);
    new Uint8Array(central.buffer).set(nameBytes, 46);
    locals.push(localBytes);
    centrals.push(new Uint8Array(central.buffer));
    offset += localBytes.length;
  }
  const centralSize = centrals.reduce((sum, c) => sum + c.length, 0);
  const end = bytes(22);
  end.view.setUint32(0, 0x06054b50, true);
  end.view.setUint16(8, centrals.length, true);
  end.view.setUint16(10, centrals.length, true);
  end.view.setUint32(12, centralSize, true);
  end.view.setUint32(16, offset, true);
  const parts = [...locals, ...centrals, new Uint8Array(end.buffer)];
  const out = new Uint8Array(parts.reduce((sum, p) => sum + p.length, 0));
  let at = 0;
  for (const part of parts) {
    out.set(part, at);
    at += part.length;
  }
  return out;
}
