// Text with its hidden characters drawn as marked ⟨U+XXXX⟩ names.
import { visiblePieces } from './visibleText';

export function VisibleText({ text }: { text: string }) {
  return (
    <>
      {visiblePieces(text).map((piece, index) =>
        'text' in piece ? (
          piece.text
        ) : (
          <span key={index} className="hidden-character" title={`Hidden character ${piece.code}`}>
            ⟨{piece.code}⟩
          </span>
        ),
      )}
    </>
  );
}
