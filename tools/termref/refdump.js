// Reference screens from an independent xterm-compatible emulator
// (@xterm/headless with Unicode 11 widths), printed in the same text
// format as `vexarinctl termdump`: one line per window row with trailing
// blanks removed, then "cursor ROW,COL".
// usage: node refdump.js ROWS COLS < bytes
//        node refdump.js --checkpoints ROWS COLS [--colors] < bytes
//            a screen at each quarter of the input, just before each exit
//            from the alternate screen ("ESC[?1049l") and at the end, each
//            after a line "@@ OFFSET"
//        node refdump.js --bench ROWS COLS FILE   (prints MB/s)
'use strict';
const fs = require('fs');
const { Terminal } = require('@xterm/headless');
const { Unicode11Addon } = require('@xterm/addon-unicode11');

function makeTerminal(rows, cols) {
  const term = new Terminal({ rows, cols, scrollback: 3000, allowProposedApi: true });
  term.loadAddon(new Unicode11Addon());
  term.unicode.activeVersion = '11';
  return term;
}

// Our palette and 256-colour table, to express the reference's colours in
// the RGBA values our screens resolve to.
const NORMAL = [[12, 12, 12], [220, 50, 47], [34, 197, 94], [250, 204, 21], [96, 165, 250], [217, 70, 239],
  [45, 212, 191], [229, 231, 235]];
const BRIGHT = [[107, 114, 128], [248, 113, 113], [74, 222, 128], [253, 224, 71], [147, 197, 253],
  [232, 121, 249], [103, 232, 249], [255, 255, 255]];
const DEFAULT_FG = '6eff8cff', DEFAULT_BG = '00000000';
const hex = (rgb) => rgb.map((v) => v.toString(16).padStart(2, '0')).join('') + 'ff';
function color256(n) {
  if (n < 8) return hex(NORMAL[n]);
  if (n < 16) return hex(BRIGHT[n - 8]);
  if (n < 232) {
    const i = n - 16, level = (k) => (k === 0 ? 0 : 55 + 40 * k);
    return hex([level(Math.floor(i / 36)), level(Math.floor(i / 6) % 6), level(i % 6)]);
  }
  const g = 8 + 10 * (n - 232);
  return hex([g, g, g]);
}
function cellColor(isDefault, isPalette, isRGB, value, fallback) {
  if (isPalette) return color256(value);
  if (isRGB) return hex([(value >> 16) & 255, (value >> 8) & 255, value & 255]);
  return fallback;
}

// One line per row: runs of cells with the same resolved colours and bold,
// as "COUNT:FG/BG" with "b" appended when bold.
function colorDump(term) {
  const buf = term.buffer.active;
  const out = [];
  for (let r = 0; r < term.rows; r++) {
    const line = buf.getLine(buf.baseY + r);
    const runs = [];
    for (let c = 0; c < term.cols; c++) {
      const cell = line.getCell(c);
      let fg = cellColor(cell.isFgDefault(), cell.isFgPalette(), cell.isFgRGB(), cell.getFgColor(), DEFAULT_FG);
      let bg = cellColor(cell.isBgDefault(), cell.isBgPalette(), cell.isBgRGB(), cell.getBgColor(), DEFAULT_BG);
      if (cell.isInverse()) [fg, bg] = [bg, fg];
      const key = `${fg}/${bg}${cell.isBold() ? 'b' : ''}`;
      if (runs.length && runs[runs.length - 1][1] === key) runs[runs.length - 1][0]++;
      else runs.push([1, key]);
    }
    out.push(runs.map(([n, k]) => `${n}:${k}`).join(' '));
  }
  return out.join('\n') + '\n';
}

function dump(term) {
  const buf = term.buffer.active;
  const out = [];
  for (let r = 0; r < term.rows; r++) {
    const line = buf.getLine(buf.baseY + r);
    out.push(line ? line.translateToString(true).replace(/[ \t]+$/, '') : '');
  }
  out.push(`cursor ${buf.cursorY},${Math.min(buf.cursorX, term.cols - 1)}`);
  return out.join('\n') + '\n';
}

const args = process.argv.slice(2);
if (args[0] === '--bench') {
  const rows = Number(args[1]), cols = Number(args[2]);
  const data = fs.readFileSync(args[3]);
  const term = makeTerminal(rows, cols);
  const chunk = 4096;
  // CPU time of the process (its GC threads included), as the C++ side
  // measures CPU time too.
  const cpu = () => { const u = process.cpuUsage(); return (u.user + u.system) / 1e6; };
  const start = cpu();
  let at = 0;
  const step = () => {
    if (at >= data.length) {
      const secs = cpu() - start;
      process.stdout.write(`${(data.length / 1e6 / secs).toFixed(1)}\n`);
      return;
    }
    const piece = data.subarray(at, at + chunk * 64);
    at += piece.length;
    term.write(piece, step);
  };
  step();
} else if (args[0] === '--checkpoints') {
  const rows = Number(args[1]), cols = Number(args[2]);
  const withColors = args[3] === '--colors';
  const data = fs.readFileSync(0);
  const term = makeTerminal(rows, cols);
  const marker = Buffer.from('\x1b[?1049l');
  const cuts = [];
  for (let at = data.indexOf(marker); at >= 0; at = data.indexOf(marker, at + 1)) cuts.push(at);
  for (const q of [1, 2, 3]) cuts.push(Math.floor(data.length * q / 4));
  cuts.push(data.length);
  cuts.sort((a, b) => a - b);
  let done = 0, out = '';
  const next = (i) => {
    if (i >= cuts.length) { process.stdout.write(out); return; }
    term.write(data.subarray(done, cuts[i]), () => {
      done = cuts[i];
      out += `@@ ${cuts[i]}\n` + (withColors ? colorDump(term) : dump(term));
      next(i + 1);
    });
  };
  next(0);
} else {
  const rows = Number(args[0]), cols = Number(args[1]);
  const data = fs.readFileSync(0);
  const term = makeTerminal(rows, cols);
  term.write(data, () => process.stdout.write(dump(term)));
}
