// A unified diff (or an edit preview), one coloured span per line, drawn where it can be seen.
import { memo, useCallback } from 'react';
import { classifyDiffLines, diffLineClass } from './diffLines';
import { LineList } from './LineList';

export interface DiffLinesProps {
  text: string;
  // The text holds only removed and added lines, with no file headers (an edit preview).
  preview?: boolean;
  // Hidden characters drawn by name.
  reveal?: boolean;
  // Lines wrap where the diff is drawn.
  wraps?: boolean;
}

export const DiffLines = memo(function DiffLines({ text, preview = false, reveal = false, wraps = true }: DiffLinesProps) {
  const lineClasses = useCallback(
    (lines: readonly string[]) => {
      const kinds = classifyDiffLines(lines, preview);
      return (line: number) => diffLineClass[kinds[line]!];
    },
    [preview],
  );
  return <LineList text={text} className="diff-lines" lineClasses={lineClasses} reveal={reveal} wraps={wraps} feedLast />;
});
