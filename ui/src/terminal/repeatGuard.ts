// A repeat (CSI b) copies the last character, with every mark joined to it, once per count: a
// character joined with thousands of marks, repeated even a screenful of times, would take
// gigabytes. Such a repeat is dropped; an ordinary one runs as usual.
import type { IDisposable, Terminal } from '@xterm/xterm';

// The most text, in UTF-16 code units, one repeat may write.
export const repeatedTextLimit = 1 << 20;

export function guardRepeats(term: Terminal): IDisposable {
  return term.parser.registerCsiHandler({ final: 'b' }, (params) => {
    const first = params[0];
    const count = typeof first === 'number' && first > 0 ? first : 1;
    const buffer = term.buffer.active;
    const line = buffer.getLine(buffer.baseY + buffer.cursorY);
    // The last character stands just before the cursor, one or two cells wide.
    let length = 0;
    for (const x of [buffer.cursorX - 1, buffer.cursorX - 2]) if (x >= 0) length = Math.max(length, line?.getCell(x)?.getChars().length ?? 0);
    return length * count > repeatedTextLimit;
  });
}
