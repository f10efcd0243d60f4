// Packs PNG images into an Apple icon file: "icns", the total length, then
// one (type, length, PNG bytes) entry per size.
import { readFileSync, writeFileSync } from "node:fs";

const TYPES = { 32: "ic11", 64: "ic12", 128: "ic07", 256: "ic08", 512: "ic09", 1024: "ic10" };

const [output, ...inputs] = process.argv.slice(2);
const entries = inputs.map((path) => {
  const png = readFileSync(path);
  const width = png.readUInt32BE(16);
  const type = TYPES[width];
  if (!type) throw new Error(`no icon type for a ${width} px image: ${path}`);
  const header = Buffer.alloc(8);
  header.write(type, 0, "ascii");
  header.writeUInt32BE(png.length + 8, 4);
  return Buffer.concat([header, png]);
});
const head = Buffer.alloc(8);
head.write("icns", 0, "ascii");
head.writeUInt32BE(8 + entries.reduce((sum, entry) => sum + entry.length, 0), 4);
writeFileSync(output, Buffer.concat([head, ...entries]));
