import { describe, expect, it } from 'vitest';
import { classifyDiffLines } from './diffLines';

const kinds = (text: string, preview = false) => classifyDiffLines(text.split('\n'), preview);

describe('diff line kinds', () => {
  it('reads file headers, hunks, context and changes of a unified diff', () => {
    const diff = ['--- src/a.sql', '+++ src/a.sql', '@@ -1,3 +1,3 @@', ' select 1;', '--- old comment', '+++ new comment', ' end;'].join('\n');
    expect(kinds(diff)).toEqual(['plain', 'plain', 'hunk', 'plain', 'removed', 'added', 'plain']);
  });

  it.each([
    ['a content line "-- x" removed', '@@ -1 +0,0 @@\n--- x', ['hunk', 'removed']],
    ['a content line "++i" added', '@@ -0,0 +1 @@\n+++i', ['hunk', 'added']],
    ['a lone "-" as a removed line', '@@ -1,2 +1 @@\n-\n same', ['hunk', 'removed', 'plain']],
    ['"\\ No newline at end of file" counting for nothing', '@@ -1 +1 @@\n-a\n\\ No newline at end of file\n+b', ['hunk', 'removed', 'plain', 'added']],
    ['an empty line inside a hunk as context', '@@ -1,3 +1,3 @@\n a\n\n-b\n+c', ['hunk', 'plain', 'plain', 'removed', 'added']],
    [
      'headers of the next file after a hunk is used up',
      '@@ -1 +1 @@\n-a\n+b\ndiff --git a/y b/y\n--- a/y\n+++ b/y\n@@ -5,2 +5,2 @@\n-c\n+d',
      ['hunk', 'removed', 'added', 'plain', 'plain', 'plain', 'hunk', 'removed', 'added'],
    ],
    ['a hunk header without counts as one line each', '@@ -3 +3 @@\n---\n+++\n--- a/z', ['hunk', 'removed', 'added', 'plain']],
    ['"@@" text that is no header as a hunk line', '@@ something', ['hunk']],
    ['outside hunks, the single-sign lines as changes', '+a\n-b\nc', ['added', 'removed', 'plain']],
  ])('%s', (_name, text, expected) => {
    expect(kinds(text)).toEqual(expected);
  });

  it('reads an edit preview by its first character alone', () => {
    expect(kinds('--- comment\n-x\n+++i\n+y', true)).toEqual(['removed', 'removed', 'added', 'added']);
    expect(kinds('--- comment\n+++i')).toEqual(['plain', 'plain']);
  });
});
