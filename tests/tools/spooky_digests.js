// Prints "length<TAB>hex of the 16-byte key" for byte strings of the lengths given, each byte
// i of a message being (i * 7 + 3) & 0xFF, hashed with both seeds 0 by the Node binding
// "spookyhash" (installed outside the tree: npm install spookyhash). Its output is
// data/spooky_digests.tsv: node spooky_digests.js 0 1 5 8 9 12 15 16 17 31 32 33 47 48 95 96 97
// 191 192 193 287 288 300 1000
const spookyhash = require('spookyhash');
const lengths = process.argv.slice(2).map(Number);
for (const n of lengths) {
  const m = Buffer.alloc(n);
  for (let i = 0; i < n; i++) m[i] = (i * 7 + 3) & 0xff;
  const d = spookyhash.hash128(m, 0n, 0n);
  console.log(n + '\t' + Buffer.from(d).toString('hex'));
}
