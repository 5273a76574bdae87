// Text shown for approval, with every character that would not show as itself made visible:
// controls (other than tab and line feed), format and direction characters, invisible fillers
// and spaces other than the plain space. What is shown is then what runs. A run of one such
// character shows as one name with its count.

export type HiddenPiece = { hidden: string; code: string; count: number };
export type TextPiece = { text: string } | HiddenPiece;

// eslint-disable-next-line no-misleading-character-class -- each variation selector is matched on its own
const revealed = /[\p{Cc}\p{Cf}\p{Zs}\p{Zl}\p{Zp}\u034f\u115f\u1160\u17b4\u17b5\u180b-\u180f\u3164\uffa0\ufe00-\ufe0f\u{e0100}-\u{e01ef}]/gu;

// "U+202E" for a code point, with at least four hexadecimal digits.
export function codeName(character: string): string {
  return `U+${character.codePointAt(0)!.toString(16).toUpperCase().padStart(4, '0')}`;
}

export function visiblePieces(text: string): TextPiece[] {
  const pieces: TextPiece[] = [];
  const found = new RegExp(revealed);
  let start = 0;
  for (let match = found.exec(text); match; match = found.exec(text)) {
    const character = match[0];
    if (character === '\t' || character === '\n' || character === ' ') continue;
    // The whole run at once: a run of 100,000 is one piece, not 100,000 matches.
    let end = match.index + character.length;
    let count = 1;
    while (text.startsWith(character, end)) {
      end += character.length;
      count += 1;
    }
    if (match.index > start) pieces.push({ text: text.slice(start, match.index) });
    pieces.push({ hidden: character, code: codeName(character), count });
    start = found.lastIndex = end;
  }
  if (start < text.length) pieces.push({ text: text.slice(start) });
  return pieces;
}

// 100000 as "100,000".
const counted = (count: number) => String(count).replace(/\B(?=(\d{3})+$)/g, ',');

// "⟨U+200B⟩" for one character, "⟨U+200B ×1,000⟩" for a run.
export function hiddenToken(piece: HiddenPiece): string {
  return piece.count === 1 ? `⟨${piece.code}⟩` : `⟨${piece.code} ×${counted(piece.count)}⟩`;
}

export function hiddenTitle(piece: HiddenPiece): string {
  return piece.count === 1 ? `Hidden character ${piece.code}` : `Hidden character ${piece.code}, ${counted(piece.count)} times`;
}

// The same as plain text, each revealed character or run written as its name.
export function visibleText(text: string): string {
  return visiblePieces(text)
    .map((piece) => ('text' in piece ? piece.text : hiddenToken(piece)))
    .join('');
}
