// Text shown for approval, with every character that would not show as itself made visible:
// controls (other than tab and line feed), format and direction characters, invisible fillers
// and spaces other than the plain space. What is shown is then what runs.

export type TextPiece = { text: string } | { hidden: string; code: string };

const revealed = /[\p{Cc}\p{Cf}\p{Zs}\p{Zl}\p{Zp}\u034f\u115f\u1160\u17b4\u17b5\u180b-\u180f\u3164\uffa0\ufe00-\ufe0f\u{e0100}-\u{e01ef}]/gu;

// "U+202E" for a code point, with at least four hexadecimal digits.
export function codeName(character: string): string {
  return `U+${character.codePointAt(0)!.toString(16).toUpperCase().padStart(4, '0')}`;
}

export function visiblePieces(text: string): TextPiece[] {
  const pieces: TextPiece[] = [];
  let start = 0;
  for (const match of text.matchAll(revealed)) {
    const character = match[0];
    if (character === '\t' || character === '\n' || character === ' ') continue;
    if (match.index > start) pieces.push({ text: text.slice(start, match.index) });
    pieces.push({ hidden: character, code: codeName(character) });
    start = match.index + character.length;
  }
  if (start < text.length) pieces.push({ text: text.slice(start) });
  return pieces;
}

// The same as plain text, each revealed character written as ⟨U+XXXX⟩.
export function visibleText(text: string): string {
  return visiblePieces(text)
    .map((piece) => ('text' in piece ? piece.text : `⟨${piece.code}⟩`))
    .join('');
}
