// Writes spooky_table.txt: one line per test message, its length and its SpookyHash V2 128-bit
// digest (both seeds 0) as 32 hex digits, the two 64-bit halves little-endian, first half first.
// Message byte i is (i * 37 + 11) mod 256. Run with the "spookyhash" npm binding on NODE_PATH:
//   NODE_PATH=/tmp/spooky/node_modules node make_spooky_table.js > spooky_table.txt
const spookyhash = require('spookyhash');

// Every branch of the short path (lengths 0..191 by their remainder mod 32 and the 16-byte
// step), the switch to the long path at 192, whole and partial 96-byte blocks beyond it.
const lengths = [0, 1, 2, 3, 4, 5, 7, 8, 9, 11, 12, 13, 15, 16, 17, 24, 31, 32, 33, 47, 48, 63, 64, 95,
                 96, 100, 127, 128, 176, 190, 191, 192, 193, 200, 287, 288, 289, 383, 384, 1000, 4101];
for (const n of lengths) {
    const message = Buffer.alloc(n);
    for (let i = 0; i < n; i++) message[i] = (i * 37 + 11) & 0xff;
    const digest = spookyhash.hash128(message, 0n, 0n);
    console.log(n + ' ' + digest.toString('hex'));
}
