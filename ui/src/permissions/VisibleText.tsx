// Text with its hidden characters drawn as marked ⟨U+XXXX⟩ names, a run as one name and count.
import { hiddenTitle, hiddenToken, visiblePieces } from './visibleText';

export function VisibleText({ text }: { text: string }) {
  return (
    <>
      {visiblePieces(text).map((piece, index) =>
        'text' in piece ? (
          piece.text
        ) : (
          <span key={index} className="hidden-character" title={hiddenTitle(piece)}>
            {hiddenToken(piece)}
          </span>
        ),
      )}
    </>
  );
}
