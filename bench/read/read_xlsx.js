// The import's reading with the npm package xlsx: rows below the header, cells A to Q by
// address, up to the first blank code. Prints the median of ROUNDS runs in milliseconds.
const path = require('path');
const [file, rounds, modules] = process.argv.slice(2);
const XLSX = require(path.join(modules, 'xlsx'));
const columns = 'ABCDEFGHIJKLMNOPQ'.split('');
const times = [];
let rows = 0, checksum = 0;
for (let n = 0; n < Number(rounds); n++) {
  const start = process.hrtime.bigint();
  const wb = XLSX.readFile(file);
  const ws = wb.Sheets[wb.SheetNames[0]];
  rows = 0; checksum = 0;
  for (let r = 2; ; r++) {
    rows++;
    for (const c of columns) {
      const cell = ws[c + r];
      if (!cell) continue;
      if (typeof cell.v === 'number') checksum += cell.v;
      else if (typeof cell.v === 'string') checksum += cell.v.length;
    }
    const code = ws['A' + r];
    if (!code || String(code.v).trim() === '') break;
  }
  times.push(Number(process.hrtime.bigint() - start) / 1e6);
}
times.sort((a, b) => a - b);
console.log(`${times[Math.floor(times.length / 2)].toFixed(3)} ${rows} ${checksum.toFixed(2)}`);
