// A unified diff (or an edit preview), one coloured span per line.
import { memo, useMemo, type ReactNode } from 'react';
import { classifyDiffLines, diffLineClass } from './diffLines';

export interface DiffLinesProps {
  text: string;
  // The text holds only removed and added lines, with no file headers (an edit preview).
  preview?: boolean;
  // Draws each line's text; plain text by default.
  renderLine?: (line: string) => ReactNode;
}

export const DiffLines = memo(function DiffLines({ text, preview = false, renderLine }: DiffLinesProps) {
  const lines = useMemo(() => text.split('\n'), [text]);
  const kinds = useMemo(() => classifyDiffLines(lines, preview), [lines, preview]);
  return (
    <code className="diff-lines">
      {lines.map((line, index) => (
        <span key={index} className={diffLineClass[kinds[index]!]}>
          {renderLine ? renderLine(line) : line}
          {'\n'}
        </span>
      ))}
    </code>
  );
});
