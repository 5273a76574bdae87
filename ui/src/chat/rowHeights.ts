// How tall a row of the message list is likely to be before it is drawn, so that the list's
// length and the place of each row are close to the truth from the start: when a row above the
// view is measured, the view moves by what the guess was off, and a list of poor guesses has to
// be scrolled much further than its true length. A row's height is guessed from its text as
// lines of the reply's type.
import type { Message } from '../ipc';

// One line of reply text, in pixels; the other sizes are in such lines.
export const textLine = 25.2;
const codeLine = 0.79;
const codeEdge = 1.3;
const paragraphGap = 0.55;
const headingLine = 1.4;
const listGap = 0.25;
const rowChrome = 3;
const usageLine = 1;
const toolCard = 2.2;
// The average width of a character of reply text, in pixels.
const characterWidth = 7;

const fence = /^ {0,3}(`{3,}|~{3,})/;
const listItem = /^\s*(?:[-+*]|\d{1,9}[.)])\s/;

function textLines(text: string, perLine: number): number {
  let lines = 0;
  let inCode = false;
  for (const line of text.split('\n')) {
    if (fence.test(line)) {
      inCode = !inCode;
      lines += codeEdge;
    } else if (inCode) lines += codeLine;
    else if (line.trim() === '') lines += paragraphGap;
    else {
      const wrapped = Math.max(1, Math.ceil(line.length / perLine));
      lines += line.startsWith('#') ? wrapped * headingLine : listItem.test(line) ? wrapped + listGap : wrapped;
    }
  }
  return lines;
}

// A row of another shape than its type says is guessed from what it holds of the right shape.
function rowLines(message: Message, perLine: number): number {
  let lines = rowChrome;
  const text = (value: unknown) => (typeof value === 'string' && value !== '' ? textLines(value, perLine) : 1);
  if (Array.isArray(message.blocks))
    for (const block of message.blocks) lines += block?.type === 'text' ? text(block.text) : block?.type === 'tool_use' ? toolCard : 0;
  else lines += text(message.content);
  if (message.outputTokens !== null && message.status !== 'streaming') lines += usageLine;
  return lines;
}

export class RowHeights {
  // Characters of reply text on one line.
  #perLine = 100;
  #lines = new WeakMap<Message, number>();

  // The list's width, for the lines text wraps into.
  setWidth(width: number): void {
    const perLine = Math.max(20, Math.floor(width / characterWidth));
    if (perLine === this.#perLine) return;
    this.#perLine = perLine;
    this.#lines = new WeakMap();
  }

  #linesOf(message: Message): number {
    let lines = this.#lines.get(message);
    if (lines === undefined) {
      lines = rowLines(message, this.#perLine);
      this.#lines.set(message, lines);
    }
    return lines;
  }

  guess(message: Message): number {
    return Math.round(this.#linesOf(message) * textLine);
  }
}
