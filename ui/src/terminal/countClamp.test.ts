// @vitest-environment happy-dom
import { Terminal } from '@xterm/xterm';
import { describe, expect, it } from 'vitest';
import { CountClamp } from './countClamp';

const widest = 1000;
const screen = { cols: 80, rows: 24 };
const huge = '4294967295';
const clamped = (data: string, size = screen) => new CountClamp({ screen: size, widest }).filter(data);

// Every final of the emulator's control sequences without a private marker or intermediates.
const finals = [...'@ABCDEFGHIJKLMPSTXZ`abcdefghlmnrstu'];

// What a terminal that is never drawn was given: what its parser dispatched, its screen, its cursor.
interface Seen {
  dispatched: string[];
  screen: string[];
  cursor: [number, number];
}

// One terminal of each size, reset before each use, whose parser records what it dispatches.
const terminals = new Map<string, { term: Terminal; dispatched: string[] }>();

function terminal(size: { cols: number; rows: number }) {
  const key = `${size.cols}x${size.rows}`;
  const known = terminals.get(key);
  if (known) return known;
  const term = new Terminal({ ...size, logLevel: 'off' });
  const dispatched: string[] = [];
  // Recorded, then handled by the emulator as usual.
  const record = (what: string) => {
    dispatched.push(what);
    return false;
  };
  for (const final of finals.filter((final) => final !== 't'))
    term.parser.registerCsiHandler({ final }, (params) => record(`CSI ${JSON.stringify(params)} ${final}`));
  term.parser.registerCsiHandler({ prefix: '?', final: 'h' }, (params) => record(`CSI ? ${JSON.stringify(params)} h`));
  term.parser.registerCsiHandler({ intermediates: ' ', final: 'q' }, (params) => record(`CSI ${JSON.stringify(params)} SP q`));
  for (const id of [0, 2, 8]) term.parser.registerOscHandler(id, (data) => record(`OSC ${id} ${data}`));
  term.parser.registerDcsHandler({ intermediates: '$', final: 'q' }, (data, params) => record(`DCS ${JSON.stringify(params)} $q ${data}`));
  terminals.set(key, { term, dispatched });
  return { term, dispatched };
}

async function emulate(pieces: string[], size = screen): Promise<Seen> {
  const { term, dispatched } = terminal(size);
  term.reset();
  dispatched.length = 0;
  for (const piece of pieces) term.write(piece);
  await new Promise<void>((resolve) => term.write('', resolve));
  const buffer = term.buffer.active;
  const screen = Array.from({ length: term.rows }, (_, row) => buffer.getLine(buffer.baseY + row)!.translateToString(true));
  return { dispatched: [...dispatched], screen, cursor: [buffer.cursorX, buffer.cursorY] };
}

// What the emulator is handed when `data` arrives in the given pieces.
function fedInPieces(data: string, cuts: number[]): string[] {
  const clamp = new CountClamp({ screen, widest });
  const bounds = [0, ...cuts, data.length];
  return bounds.slice(1).map((end, index) => clamp.filter(data.slice(bounds[index], end)));
}

// The limit of a count on an 80 x 24 screen: its rows, its cells, or the widest screen's columns.
const limitOf = (final: string) => ('STLM'.includes(final) ? 24 : final === 'b' ? 1920 : 1000);

const cases: [string, string, string][] = [
  ...finals.map((final): [string, string, string] => [`a huge count before ${final}`, `\x1b[${huge}${final}after`, `\x1b[${limitOf(final)}${final}after`]),
  ...finals.map((final): [string, string, string] => [`a small count before ${final}`, `\x1b[7${final}after`, `\x1b[7${final}after`]),
  ...finals.map((final): [string, string, string] => [
    `a huge count and later parameters before ${final}`,
    `\x1b[${huge};7;${huge}${final}`,
    `\x1b[${limitOf(final)};7;${huge}${final}`,
  ]),
  ['a count at the widest', '\x1b[1000C', '\x1b[1000C'],
  ['a count one past the widest', '\x1b[1001C', '\x1b[1000C'],
  ['a scroll of the rows', '\x1b[24S', '\x1b[24S'],
  ['a scroll of one more than the rows', '\x1b[25S', '\x1b[24S'],
  ['a repeat of the cells', 'x\x1b[1920b', 'x\x1b[1920b'],
  ['a repeat of one more than the cells', 'x\x1b[1921b', 'x\x1b[1920b'],
  ['a row and a column beyond the screen', '\x1b[30;90H\x1b[30d', '\x1b[30;90H\x1b[30d'],
  ['colours with a first parameter above the rows', '\x1b[38;5;208mcolour\x1b[48;2;30;40;50m', '\x1b[38;5;208mcolour\x1b[48;2;30;40;50m'],
  ['a count with leading zeros', '\x1b[000000000000007L', '\x1b[000000000000007L'],
  ['a huge count with leading zeros', '\x1b[0000000000009999999M', '\x1b[24M'],
  ['the one-character introducer', `\x9b${huge}Tafter`, '\x9b24Tafter'],
  ['the introducer after ESC', `\x1b\x9b${huge}S`, '\x1b\x9b24S'],
  ['a repeat of the last character', `x\x1b[${huge}bafter`, 'x\x1b[1920bafter'],
  ['a huge count with sub-parameters', `\x1b[${huge}:5:${huge}S`, `\x1b[24:5:${huge}S`],
  ['sub-parameters of an empty first parameter', `\x1b[:${huge}S`, `\x1b[:${huge}S`],
  ['colours in sub-parameters', '\x1b[38:2::255:128:0;4:3mcolour\x1b[0m', '\x1b[38:2::255:128:0;4:3mcolour\x1b[0m'],
  ['later parameters', `\x1b[1;${huge}H\x1b[2;${huge}r`, `\x1b[1;${huge}H\x1b[2;${huge}r`],
  ['a huge top margin', `\x1b[${huge};4r`, '\x1b[1000;4r'],
  ['many parameters after a huge count', `\x1b[${huge}${';7'.repeat(100)}L`, `\x1b[24${';7'.repeat(100)}L`],
  ['many parameters', `\x1b[${'1;'.repeat(200)}31mred`, `\x1b[${'1;'.repeat(200)}31mred`],
  ['intermediates after a huge count', `\x1b[${huge} q\x1b[${huge} @\x1b[${huge};1'}`, "\x1b[1000 q\x1b[1000 @\x1b[1000;1'}"],
  ['a cursor style', '\x1b[5 q', '\x1b[5 q'],
  ['private modes', '\x1b[?2004h\x1b[?1049h\x1b[?9001h\x1b[?2026h', '\x1b[?2004h\x1b[?1049h\x1b[?9001h\x1b[?2026h'],
  ['a private marker before a huge count', `\x1b[?${huge}S\x1b[>${huge}c\x1b[=${huge}c`, `\x1b[?${huge}S\x1b[>${huge}c\x1b[=${huge}c`],
  ['a private marker after the count', `\x1b[${huge}?S`, '\x1b[1000?S'],
  ['controls among the digits', `\x1b[42\r\n${huge}S`, '\x1b[\r\n24S'],
  ['controls among later parameters', `\x1b[${huge};\n7\x7fS`, '\x1b[24;\n7\x7fS'],
  ['controls before the digits', `\x1b\n[\x7f\t${huge}L`, '\x1b\n[\x7f\t24L'],
  ['a small count with controls among its digits', '\x1b[1\n2L', '\x1b[1\n2L'],
  ['a cancelled sequence', `\x1b[${huge}\x18S`, '\x1b[1000\x18S'],
  ['a sequence cut by the next one', `\x1b[${huge}\x1b[3S`, '\x1b[1000\x1b[3S'],
  ['a sequence cut by a character', `\x1b[${huge}éS`, '\x1b[1000éS'],
  ['a title with digits', `\x1b]0;build ${huge} [${huge}S\x07`, `\x1b]0;build ${huge} [${huge}S\x07`],
  ['a title in C1 form', `\x9d2;café 🚀 ${huge}\x9c`, `\x9d2;café 🚀 ${huge}\x9c`],
  [
    'a hyperlink',
    `\x1b]8;id=${huge};https://example.com/${huge}\x1b\\link\x1b]8;;\x1b\\`,
    `\x1b]8;id=${huge};https://example.com/${huge}\x1b\\link\x1b]8;;\x1b\\`,
  ],
  ['a sequence after a title', `\x1b]0;title\x1b[${huge}S`, '\x1b]0;title\x1b[24S'],
  ['a device control string', `\x1bP$q${huge}m\x1b\\\x1bP${huge}$qr\x1b\\`, `\x1bP$q${huge}m\x1b\\\x1bP${huge}$qr\x1b\\`],
  ['an application command', `\x1b_${huge}S\x1b\\\x1b^${huge}\x1b\\`, `\x1b_${huge}S\x1b\\\x1b^${huge}\x1b\\`],
  ['escape sequences', '\x1b(B\x1b7\x1b8\x1bM\x1b=\x1b>', '\x1b(B\x1b7\x1b8\x1bM\x1b=\x1b>'],
  ['an escape sequence before a bracket', `\x1b([${huge}S`, `\x1b([${huge}S`],
  ['plain text', `plain ${huge} [${huge}S`, `plain ${huge} [${huge}S`],
  ['colours', '\x1b[1;32mada\x1b[0m:\x1b[1;34m~\x1b[0m$ ', '\x1b[1;32mada\x1b[0m:\x1b[1;34m~\x1b[0m$ '],
  ['bracketed paste', '\x1b[200~pasted 123\x1b[201~', '\x1b[200~pasted 123\x1b[201~'],
  [
    'a screen of a full-screen program',
    '\x1b[?1049h\x1b[1;24r\x1b[H\x1b[2J\x1b[24;1H\x1b[K-- INSERT --\x1b[1;1H\x1b[4L\x1b[3M',
    '\x1b[?1049h\x1b[1;24r\x1b[H\x1b[2J\x1b[24;1H\x1b[K-- INSERT --\x1b[1;1H\x1b[4L\x1b[3M',
  ],
  ['nothing', '', ''],
];

describe('counts of control sequences', () => {
  it.each(cases)('%s', (_name, data, expected) => {
    expect(clamped(data)).toBe(expected);
  });

  it('hands on a message without a sequence as it came', () => {
    const data = 'no sequence here '.repeat(1000);
    expect(clamped(data)).toBe(data);
  });

  // The emulator sees the same whether a sequence arrives whole or cut anywhere.
  it.each(cases)('%s, cut anywhere', async (_name, data) => {
    const whole = await emulate([clamped(data)]);
    for (let cut = 0; cut <= data.length; cut += 1) expect(await emulate(fedInPieces(data, [cut])), `cut at ${cut}`).toEqual(whole);
    const everyCharacter = Array.from({ length: data.length - 1 }, (_, at) => at + 1);
    expect(await emulate(fedInPieces(data, everyCharacter)), 'one character a message').toEqual(whole);
  });

  it('holds back a count cut between messages, and writes it where its sequence ends', () => {
    const clamp = new CountClamp({ screen, widest });
    const pieces = (...texts: string[]) => texts.map((text) => clamp.filter(text));
    expect(pieces('one\x1b[12', '34', '5678', '9S two')).toEqual(['one\x1b[', '', '', '24S two']);
    expect(pieces('\x1b[1', '2', 'L three')).toEqual(['\x1b[', '', '12L three']);
    // Above the rows, the final character decides.
    expect(pieces('\x1b[99', '99;7', ';1', 'm four')).toEqual(['\x1b[', '', '', '1000;7;1m four']);
    expect(pieces('\x1b[9999;', '7S five')).toEqual(['\x1b[', '24;7S five']);
    expect(pieces('\x1b[5S six')).toEqual(['\x1b[5S six']);
  });

  it('holds the count of a cut sequence to the widest screen past a kilobyte of later parameters', () => {
    const clamp = new CountClamp({ screen, widest });
    const later = ';1'.repeat(600);
    expect([clamp.filter(`\x1b[${huge}${later}`), clamp.filter('S after')]).toEqual([`\x1b[1000${later}`, 'S after']);
  });

  it('reads the size of the screen when it judges a count', () => {
    const size = { cols: 80, rows: 24 };
    const clamp = new CountClamp({ screen: size, widest });
    expect(clamp.filter(`\x1b[${huge}S`)).toBe('\x1b[24S');
    size.rows = 50;
    expect(clamp.filter(`\x1b[${huge}S\x1b[${huge}b`)).toBe('\x1b[50S\x1b[4000b');
  });
});

// On a real emulator, a clamped count shows what the largest count the screen can use shows.
describe('a huge count on the emulator', () => {
  const lines = 'one\r\ntwo\r\nthree\r\nfour\r\nfive\r\nsix';
  const size = { cols: 20, rows: 6 };
  it.each([
    ['scroll up', `${lines}\x1b[${huge}S`, `${lines}\x1b[6S`],
    ['scroll down', `${lines}\x1b[${huge}T`, `${lines}\x1b[6T`],
    ['insert lines', `${lines}\x1b[2H\x1b[${huge}L`, `${lines}\x1b[2H\x1b[5L`],
    ['delete lines', `${lines}\x1b[2H\x1b[${huge}M`, `${lines}\x1b[2H\x1b[5M`],
    ['tab forward', `\x1b[${huge}Ix`, '\x1b[20Ix'],
    ['tab back', `${lines}\x1b[${huge}Zx`, `${lines}\x1b[20Zx`],
    ['insert characters', `${lines}\x1b[1;2H\x1b[${huge}@`, `${lines}\x1b[1;2H\x1b[20@`],
    ['delete characters', `${lines}\x1b[1;2H\x1b[${huge}P`, `${lines}\x1b[1;2H\x1b[20P`],
    ['erase characters', `${lines}\x1b[1;2H\x1b[${huge}X`, `${lines}\x1b[1;2H\x1b[20X`],
    ['cursor moves', `\x1b[${huge}B\x1b[${huge}Cx\x1b[${huge}A\x1b[${huge}Dy`, '\x1b[6B\x1b[20Cx\x1b[6A\x1b[20Dy'],
    ['cursor positions', `\x1b[${huge};${huge}Hx\x1b[${huge}dy\x1b[${huge}Gz`, '\x1b[6;20Hx\x1b[6dy\x1b[20Gz'],
    ['a scroll region', `${lines}\x1b[${huge};${huge}r\x1b[2;${huge}r\x1b[9S`, `${lines}\x1b[2;6r\x1b[9S`],
  ])('%s', async (_name, data, same) => {
    const seen = await emulate([clamped(data, size)], size);
    const expected = await emulate([same], size);
    expect([seen.screen, seen.cursor]).toEqual([expected.screen, expected.cursor]);
  });

  it('repeats the last character once a cell of the screen at most, and the text after it shows', async () => {
    const seen = await emulate([clamped(`x\x1b[${huge}b\r\nafter`, size)], size);
    expect(seen.screen).toEqual([...Array<string>(4).fill('x'.repeat(20)), 'x', 'after']);
  });
});
