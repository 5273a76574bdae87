// Which kind each line of a diff is. Inside a hunk the header's line counts decide, so content
// that itself begins with "--" or "++" stays removed or added content; outside hunks "---" and
// "+++" lines are file headers.

export type DiffLineKind = 'added' | 'removed' | 'hunk' | 'plain';

const hunkHeader = /^@@ -\d+(?:,(\d+))? \+\d+(?:,(\d+))? @@/;

// `preview`: the text is an edit preview, removed and added lines only, with no file headers.
export function classifyDiffLines(lines: readonly string[], preview = false): DiffLineKind[] {
  let oldLeft = 0;
  let newLeft = 0;
  return lines.map((line) => {
    if (oldLeft > 0 || newLeft > 0) {
      const mark = line[0];
      if (mark === '-' && oldLeft > 0) {
        oldLeft -= 1;
        return 'removed';
      }
      if (mark === '+' && newLeft > 0) {
        newLeft -= 1;
        return 'added';
      }
      if (mark === ' ' || line === '') {
        oldLeft = Math.max(0, oldLeft - 1);
        newLeft = Math.max(0, newLeft - 1);
        return 'plain';
      }
      if (mark === '\\') return 'plain';
      // Anything else ends the hunk early.
      oldLeft = 0;
      newLeft = 0;
    }
    if (line.startsWith('@@')) {
      const counts = hunkHeader.exec(line);
      if (counts) {
        oldLeft = counts[1] === undefined ? 1 : Number(counts[1]);
        newLeft = counts[2] === undefined ? 1 : Number(counts[2]);
      }
      return 'hunk';
    }
    if (line.startsWith('+') && (preview || !line.startsWith('+++'))) return 'added';
    if (line.startsWith('-') && (preview || !line.startsWith('---'))) return 'removed';
    return 'plain';
  });
}

export const diffLineClass: Record<DiffLineKind, string | undefined> = {
  added: 'diff-added',
  removed: 'diff-removed',
  hunk: 'diff-hunk',
  plain: undefined,
};
