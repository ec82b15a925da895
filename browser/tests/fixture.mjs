// The packages the page tests open, made with the command-line program from
// a tree written here: 20,000 resources in folders, among them a text, a
// PNG and a BC1 DDS texture, signed with the test key (the built-in keys'
// pair), a copy whose DATA has one byte changed, and a package to compare
// with: docs/readme.txt's text changed and docs/extra.txt added.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(bytes) {
  let c = 0xffffffff;
  for (const byte of bytes) c = CRC_TABLE[(c ^ byte) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, 'latin1');
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, crc]);
}

// A 48 x 32 PNG of colour bands.
export function makePng() {
  const width = 48;
  const height = 32;
  const rows = [];
  for (let y = 0; y < height; y++) {
    const row = Buffer.alloc(1 + width * 3);
    for (let x = 0; x < width; x++) {
      row[1 + x * 3] = x < 16 ? 230 : 30;
      row[2 + x * 3] = x >= 16 && x < 32 ? 200 : 40;
      row[3 + x * 3] = x >= 32 ? 220 : (y * 8) & 0xff;
    }
    rows.push(row);
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8);
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header), chunk('IDAT', zlib.deflateSync(Buffer.concat(rows))), chunk('IEND', Buffer.alloc(0))]);
}

// An 8 x 8 BC1 texture of four blocks: red, green, blue, and a red-blue mix.
export function makeDds() {
  const header = Buffer.alloc(128);
  header.write('DDS ', 0, 'latin1');
  header.writeUInt32LE(124, 4);
  header.writeUInt32LE(0x1007, 8);
  header.writeUInt32LE(8, 12);
  header.writeUInt32LE(8, 16);
  header.writeUInt32LE(32, 76);
  header.writeUInt32LE(0x4, 80);
  header.write('DXT1', 84, 'latin1');
  header.writeUInt32LE(0x1000, 108);
  const block = (c0, c1, indices) => {
    const b = Buffer.alloc(8);
    b.writeUInt16LE(c0, 0);
    b.writeUInt16LE(c1, 2);
    b.writeUInt32LE(indices, 4);
    return b;
  };
  return Buffer.concat([header, block(0xf800, 0, 0), block(0x07e0, 0, 0), block(0x001f, 0, 0),
    block(0xf800, 0x001f, 0xe4e4e4e4)]);
}

export const TEXT = 'Morvale test package\nA line of text for the preview.\n';
export const CHANGED_TEXT = 'Morvale test package\nThe line changed.\n';
export const RESOURCES = 20000;

// Writes the tree and listing under `directory`/source and packages them
// into `directory`/pack.toc and pack.data, then `directory`/damaged/ with a
// byte of docs/readme.txt's chunk changed. Returns their paths and facts.
export function makeFixture(directory, tool, signingKey) {
  const source = path.join(directory, 'source');
  fs.rmSync(directory, { recursive: true, force: true });
  fs.mkdirSync(path.join(source, 'pack'), { recursive: true });
  const lines = [];
  const add = (name, bytes, node = 0, flag = 0) => {
    const file = path.join(source, 'pack', name);
    fs.mkdirSync(path.dirname(file), { recursive: true });
    fs.writeFileSync(file, bytes);
    lines.push(`0x${node.toString(16).padStart(16, '0')},0x${flag.toString(16).padStart(2, '0')},${name}`);
  };
  add('docs/readme.txt', TEXT, 0xa1, 1);
  add('ui/logo.png', makePng(), 0xa2, 1);
  add('ui/bc1.dds', makeDds(), 0xa3, 2);
  for (let i = lines.length; i < RESOURCES; i++) {
    add(`textures/set${String(i % 40).padStart(2, '0')}/tex${i}.bin`, `resource ${i}\n`, 0x10000 + i, i % 10);
  }
  const listing = path.join(source, 'pack.toc.data.csv');
  fs.writeFileSync(listing, lines.join('\n') + '\n');
  execFileSync(tool, [`-P=${listing}`, `-S=${signingKey}`], { stdio: 'pipe' });
  const toc = path.join(directory, 'pack.toc');
  const data = path.join(directory, 'pack.data');
  fs.renameSync(path.join(source, 'pack.toc'), toc);
  fs.renameSync(path.join(source, 'pack.data'), data);

  // The damaged copy: the first byte of docs/readme.txt (record 1, at
  // offset 0 of the DATA) changed, so that chunk 0's digest is wrong.
  const damaged = path.join(directory, 'damaged');
  fs.mkdirSync(damaged);
  fs.copyFileSync(toc, path.join(damaged, 'pack.toc'));
  const bytes = fs.readFileSync(data);
  bytes[0] ^= 0xff;
  fs.writeFileSync(path.join(damaged, 'pack.data'), bytes);

  // The package to compare with, from the same tree with readme.txt's text
  // changed and a record added (the tree then as it was).
  const changed = path.join(directory, 'changed');
  fs.mkdirSync(changed);
  const readme = path.join(source, 'pack', 'docs', 'readme.txt');
  fs.writeFileSync(readme, CHANGED_TEXT);
  fs.writeFileSync(path.join(source, 'pack', 'docs', 'extra.txt'), 'extra\n');
  fs.writeFileSync(listing, lines.join('\n') + '\n0x0000000000000000,0x00,docs/extra.txt\n');
  execFileSync(tool, [`-P=${listing}`, `-S=${signingKey}`], { stdio: 'pipe' });
  fs.renameSync(path.join(source, 'pack.toc'), path.join(changed, 'pack.toc'));
  fs.renameSync(path.join(source, 'pack.data'), path.join(changed, 'pack.data'));
  fs.writeFileSync(readme, TEXT);
  fs.rmSync(path.join(source, 'pack', 'docs', 'extra.txt'));
  fs.writeFileSync(listing, lines.join('\n') + '\n');

  return { toc, data, source: path.join(source, 'pack'), damagedToc: path.join(damaged, 'pack.toc'),
           changedToc: path.join(changed, 'pack.toc') };
}
