// Holds the counts of control sequences to what the screen can show before the emulator reads
// them. xterm.js acts once per count for some sequences (scroll up and down, insert and delete
// lines, repeat the last character, which also allocates the repeated text; tab forward and
// back), so one count in the billions would hold the page's only thread for minutes. Only the
// first parameter of a control sequence without a private marker is such a count: scrolling and
// line counts are held to the screen's rows, a repeat to its cells, every other count to the
// widest screen there is, so each sequence costs at most about a screen's worth of work and shows
// what the larger count would. Later parameters, sub-parameters, private modes and strings pass
// as they came. The sequences are followed as the emulator's parser follows them, across
// messages.
import type { TerminalSize } from './terminalConnection';

const esc = 0x1b;
// The one-character form of ESC [.
const introducer = 0x9b;
// The parser keeps no larger value.
const largest = 0x7fffffff;
// How much of a sequence cut between messages is held back waiting for its final character;
// past that its count is held to the widest screen.
const heldTailLimit = 1024;

// Where the scan stands.
const outside = 0; // outside a control sequence, or in one whose numbers do not matter
const afterEscape = 1;
const started = 2; // a control sequence that has nothing but its introducer yet
const inCount = 3; // in the digits of its first parameter
const afterCount = 4; // in its later parameters, the final character still to come

// What the parser executes or ignores inside a sequence without leaving it: C0 controls other
// than CAN, SUB and ESC, and DEL.
function staysInside(code: number): boolean {
  return code === 0x7f || (code < 0x20 && code !== 0x18 && code !== 0x1a && code !== esc);
}

const isDigit = (code: number) => code >= 0x30 && code <= 0x39;
const isFinal = (code: number) => code >= 0x40 && code <= 0x7e;
// Digits, ":" and ";".
const isParameter = (code: number) => code >= 0x30 && code <= 0x3b;

// Where a character that ends the part of a sequence that matters leaves the scan.
const stateAfter = (code: number) => (code === esc ? afterEscape : code === introducer ? started : outside);

// The characters of data[from, to) that are not digits: the controls among a count's digits.
function controlsIn(data: string, from: number, to: number): string {
  let controls = '';
  for (let at = from; at < to; at += 1) if (!isDigit(data.charCodeAt(at))) controls += data[at];
  return controls;
}

export interface ClampOptions {
  // The emulator's size, read when a count is judged.
  screen: Readonly<TerminalSize>;
  // No screen has more columns or rows than this.
  widest: number;
}

export class CountClamp {
  readonly #screen: Readonly<TerminalSize>;
  readonly #widest: number;
  #state = outside;
  // The first parameter's value while its digits are read, and after them.
  #count = 0;
  // Its digits came in earlier messages and were held back, with what followed them.
  #held = false;
  #tail = '';

  constructor({ screen, widest }: ClampOptions) {
    this.#screen = screen;
    this.#widest = widest;
  }

  // The next piece of output, with every count above its limit written as the limit. A count
  // whose sequence reaches the end of the piece may be held back until the sequence ends.
  filter(data: string): string {
    const length = data.length;
    let state = this.#state;
    let count = this.#count;
    let pieces: string[] | null = null;
    // data before this is in pieces.
    let copied = 0;
    // Where this piece's part of the current count begins and ends.
    let countFrom = 0;
    let countTo = 0;
    let nextEscape = -1;
    let nextIntroducer = -1;
    let at = 0;
    while (at < length) {
      if (state === outside) {
        // indexOf's -1 becomes a position past the end.
        if (nextEscape < at) nextEscape = data.indexOf('\x1b', at) >>> 0;
        if (nextIntroducer < at) nextIntroducer = data.indexOf('\x9b', at) >>> 0;
        const next = Math.min(nextEscape, nextIntroducer);
        if (next >= length) break;
        state = next === nextEscape ? afterEscape : started;
        at = next + 1;
        continue;
      }
      const code = data.charCodeAt(at);
      at += 1;
      if (state === afterEscape) {
        if (code === 0x5b || code === introducer) state = started;
        else if (code !== esc && !staysInside(code)) state = outside;
      } else if (staysInside(code)) {
        // The parser acts on it and reads on.
      } else if (state === started) {
        if (isDigit(code)) {
          state = inCount;
          count = code - 0x30;
          countFrom = at - 1;
        } else state = stateAfter(code);
      } else if (state === inCount && isDigit(code)) {
        count = Math.min(count * 10 + code - 0x30, largest);
      } else if (state === afterCount && isParameter(code)) {
        // Still in the later parameters.
      } else {
        if (state === inCount) countTo = at - 1;
        if (state === inCount && (code === 0x3a || code === 0x3b) && count > this.#smallestLimit()) {
          // Later parameters follow: the final character decides the limit.
          state = afterCount;
          continue;
        }
        const limit = isFinal(code) ? this.#limitFor(code) : this.#widest;
        if (this.#held || count > limit) {
          pieces ??= [];
          const written = String(Math.min(count, limit));
          pieces.push(data.slice(copied, countFrom), controlsIn(data, countFrom, countTo), written, this.#tail, data.slice(countTo, at - 1));
          copied = at - 1;
          this.#held = false;
          this.#tail = '';
        }
        state = stateAfter(code);
      }
    }
    if (state === inCount || state === afterCount) {
      // Hold back the count, and what came after it, until the sequence ends.
      if (state === inCount) countTo = length;
      else this.#tail += data.slice(countTo);
      pieces ??= [];
      pieces.push(data.slice(copied, countFrom), controlsIn(data, countFrom, countTo));
      copied = length;
      this.#held = true;
      if (this.#tail.length > heldTailLimit) {
        pieces.push(String(Math.min(count, this.#widest)), this.#tail);
        this.#held = false;
        this.#tail = '';
        state = outside;
      }
    }
    this.#state = state;
    this.#count = count;
    if (pieces === null) return data;
    pieces.push(data.slice(copied));
    return pieces.join('');
  }

  #limitFor(final: number): number {
    const { cols, rows } = this.#screen;
    switch (final) {
      case 0x53: // S, scroll up
      case 0x54: // T, scroll down
      case 0x4c: // L, insert lines
      case 0x4d: // M, delete lines
        return rows;
      case 0x62: // b, repeat the last character
        return cols * rows;
      default:
        return this.#widest;
    }
  }

  // No final character allows less.
  #smallestLimit(): number {
    return Math.min(this.#screen.rows, this.#widest);
  }
}
