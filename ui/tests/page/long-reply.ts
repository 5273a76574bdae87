// A long ordinary reply, as a model writes one: sections of a heading, a paragraph with inline
// marks and a link, a list, a table, and every fifth a code block. 300 sections hold about 160 KB
// in about 1,260 blocks. `tag` goes into every paragraph, for replies of different texts.
export function longReply(sections = 300, tag = ''): string {
  const parts: string[] = [];
  for (let index = 1; index <= sections; index += 1) {
    parts.push(
      `## Section ${index}: the ${['parser', 'store', 'gateway', 'view', 'worker'][index % 5]} once more`,
      '',
      `This part of the change${tag} touches **${(index % 7) + 1} files** and keeps \`state_${index}\` in one place. ` +
        `It reads the module first, _notes where the state lives_, then moves the loop into its own function ` +
        `so that it can be tested alone; see [the notes](https://example.com/notes/${index}) for the reasons.`,
      '',
      `- keep the names of step ${index}`,
      `- run the tests with \`--filter ${index}\``,
      '- write down what changed',
      '',
      '| File | Lines | State |',
      '| --- | --- | --- |',
      `| src/part_${index}.ts | ${index * 3} | done |`,
      `| tests/part_${index}.test.ts | ${index * 2} | open |`,
      '',
    );
    if (index % 5 === 0)
      parts.push('```ts', `export function step${index}(items: number[]): number {`, '  return items.reduce((sum, item) => sum + item, 0);', '}', '```', '');
  }
  parts.push('That is the whole change.');
  return parts.join('\n');
}
