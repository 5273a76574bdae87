// @vitest-environment happy-dom
// A streaming reply drawn block by block looks the same as the whole text drawn at once, at
// every point of its arrival, and is cut only where a blank line really ends a block.
import type { ReactElement } from 'react';
import { renderToStaticMarkup } from 'react-dom/server';
import { describe, expect, it } from 'vitest';
import { markdownBlocks } from './markdownBlocks';
import { MarkdownBlock, MarkdownText } from './MarkdownText';
import { markdownReply } from '../../tests/page/chat-fixtures';

// The markup without the line feeds the renderer puts between elements: drawn by blocks as the
// view draws it, or parsed as one whole text.
const markup = (element: ReactElement) => renderToStaticMarkup(element).replace(/>\n+</g, '><');
const byBlocks = (text: string) => markup(<MarkdownText text={text} streaming={false} />);
const whole = (text: string) =>
  markup(
    <div className="markdown">
      <MarkdownBlock text={text} />
    </div>,
  );

// The reply the page tests draw, with a blank line inside one of its fences.
const release = markdownReply.replace('number): number {\n', 'number): number {\n\n');

const lists = [
  'Steps:',
  '',
  '1. Read the module.',
  '',
  '   It keeps its state in one place.',
  '',
  '2. Move the loop:',
  '',
  '   ```js',
  '   for (const item of items) {',
  '',
  '     total += item;',
  '   }',
  '   ```',
  '',
  '3. Run the tests.',
  '   - unit',
  '',
  '   - page',
  '',
  '- a loose',
  '',
  '- bullet list',
  '',
  '    indented code',
  '',
  '    after a blank line',
  '',
  'The end.',
].join('\n');

const fences = [
  '````md',
  'A fence inside:',
  '',
  '```',
  'still the outer block',
  '```',
  '',
  '````',
  '',
  '~~~',
  'tilde fence',
  '',
  '```',
  'not a close',
  '~~~~~',
  '',
  'Setext heading',
  '---',
  '',
  '***',
].join('\n');

const html = [
  'Before.',
  '',
  '<script>',
  'window.__pwned = true;',
  '',
  'more script text',
  '</script>',
  '',
  '<!-- a comment',
  '',
  'that goes on -->',
  '',
  '<pre>',
  '',
  'raw pre',
  '</pre>',
  '',
  '<style>p { color: red }</style>',
  '',
  'After.',
].join('\n');

// Shapes where a later line could change how an earlier one parses.
const lineTricks = [
  'Title line',
  '===',
  '',
  'Para one',
  '---',
  '',
  '| a | b |',
  '| - | - |',
  '| 1 | 2 |',
  '',
  '> quoted',
  'lazy continuation',
  '',
  '- item',
  'lazy in the list',
  '',
  'Steps:',
  '- a',
  '',
  '- b',
  '',
  '1) one',
  '',
  '\tcontinued after a tab',
  '',
  'After.',
].join('\n');

const fenceTricks = [
  '```',
  'x',
  '    ```',
  '',
  'still code',
  '```',
  '',
  '  ~~~',
  '  indented fence',
  '',
  '   ~~~',
  '',
  '1. item',
  '',
  '   ```js',
  '   code',
  '```',
  '',
  'more',
  '',
  'text',
].join('\n');

const definitions = ['See [the docs][1] and a note[^n].', '', 'More text.', '', '[1]: https://example.com/docs', '', '[^n]: The note.'].join('\n');

// Definitions in containers and over lines, and fence lines inside HTML blocks.
const hidden = [
  'The [guide], the [api] and [spread one].',
  '',
  '> [guide]: https://example.com/guide',
  '',
  '- an item',
  '',
  '  [api]: https://example.com/api',
  '',
  '[spread',
  'one]:',
  '  https://example.com/spread',
  '',
  '<details>',
  '```',
  '</details>',
  '',
  '```ts',
  'const a = 1;',
  '',
  'const b = 2;',
  '```',
  '',
  'After.',
].join('\n');

describe('a streaming reply drawn by blocks', () => {
  it.each([
    ['a reply with every kind of block', release],
    ['lists with paragraphs, code and nested lists after blank lines', lists],
    ['fences holding blank lines and other fences', fences],
    ['HTML blocks that run across blank lines', html],
  ])(
    'draws %s as the whole text does, at every point',
    (_name, text) => {
      for (let end = 0; end <= text.length; end += 1) {
        const part = text.slice(0, end);
        // Every line's end, and a few points inside each line.
        if (end % 5 !== 0 && text[end] !== '\n' && end !== text.length) continue;
        expect(byBlocks(part), JSON.stringify(part)).toBe(whole(part));
      }
    },
    60_000,
  );

  it.each([
    ['setext headings, a table, lazy lines and a list after a paragraph', lineTricks],
    ['fences with odd indentation and a list item ended by its closing line', fenceTricks],
    ['link and footnote definitions below their uses', definitions],
    ['definitions in containers and over lines, and a fence line in an HTML block', hidden],
    ['the same without its definitions', hidden.replace(/^.*\]:.*$/gm, '')],
  ])(
    'draws %s as the whole text does, at every character',
    (_name, text) => {
      for (let end = 0; end <= text.length; end += 1) {
        const part = text.slice(0, end);
        expect(byBlocks(part), JSON.stringify(part)).toBe(whole(part));
      }
    },
    60_000,
  );

  it('keeps raw HTML out of the text while a script block streams', () => {
    expect(byBlocks(html.slice(0, html.indexOf('</script>')))).toBe('<div class="markdown"><p>Before.</p></div>');
  });

  it.each([
    ['paragraphs', 'One.\n\nTwo.\n\n\nThree.', ['One.\n\n', 'Two.\n\n\n', 'Three.']],
    ['a trailing blank line stays with its block', 'One.\n\n', ['One.\n\n']],
    ['leading blank lines', '\n\nOne.\n\nTwo.', ['\n\nOne.\n\n', 'Two.']],
    ['a fence holding blank lines', 'A\n\n```\nx\n\ny\n```\n\nB', ['A\n\n', '```\nx\n\ny\n```\n\n', 'B']],
    ['an unclosed fence runs to the end', 'A\n\n```\nx\n\ny', ['A\n\n', '```\nx\n\ny']],
    ['a list and its items', '- a\n\n- b\n\nText\n\n- c', ['- a\n\n- b\n\n', 'Text\n\n', '- c']],
    ['an indented line continues the block', '1. a\n\n   more\n\nB', ['1. a\n\n   more\n\n', 'B']],
    ['a comment across blank lines', '<!--\n\n-->\n\nB', ['<!--\n\n-->\n\n', 'B']],
    ['a comment closed on its own line', '<!-- x -->\n\nB', ['<!-- x -->\n\n', 'B']],
    ['carriage returns', 'A\r\n\r\nB', ['A\r\n\r\n', 'B']],
    ['a list begun under a paragraph', 'Steps:\n- a\n\n- b\n\nC', ['Steps:\n- a\n\n- b\n\n', 'C']],
    ['an item of a list not open', 'A\n\n- b', ['A\n\n', '- b']],
    ['a fence line indented four is code', '```\nx\n    ```\n\ny\n```\n\nB', ['```\nx\n    ```\n\ny\n```\n\n', 'B']],
    ['a fence in a list item', '1. a\n\n   ```\n   x\n\n   ```\n\nB', ['1. a\n\n   ```\n   x\n\n   ```\n\n', 'B']],
    ['nothing after a line left of an open fence', 'A\n\n- ```\n  x\n```\n\nB\n\nC', ['A\n\n', '- ```\n  x\n```\n\nB\n\nC']],
    ['nothing when a definition is in the text', 'A [x]\n\nB\n\n[x]: /y', ['A [x]\n\nB\n\n[x]: /y']],
    ['nothing when a definition is in a quote', 'A [x]\n\nB\n\n> [x]: /y', ['A [x]\n\nB\n\n> [x]: /y']],
    ['nothing when a definition is in a list item', 'A [x]\n\n- B\n\n  [x]: /y', ['A [x]\n\n- B\n\n  [x]: /y']],
    ['nothing when a definition spreads over lines', 'A [x y]\n\nB\n\n[x\ny]:\n/z\n"t"', ['A [x y]\n\nB\n\n[x\ny]:\n/z\n"t"']],
    ['nothing when a label holds escaped brackets', 'A [x\\]]\n\nB\n\n[x\\]]: /y', ['A [x\\]]\n\nB\n\n[x\\]]: /y']],
    [
      'a fence line inside an HTML block is HTML',
      '<div>\n```\n</div>\n\nA\n\n```js\nx\n\ny\n```\n\nB',
      ['<div>\n```\n</div>\n\n', 'A\n\n', '```js\nx\n\ny\n```\n\n', 'B'],
    ],
    ['a fence line inside a comment is HTML', '<!--\n```\n\n-->\n\nA\n\n```\nx\n\n```\n\nB', ['<!--\n```\n\n-->\n\n', 'A\n\n', '```\nx\n\n```\n\n', 'B']],
    ['a tag that cannot interrupt a paragraph is its text', 'A\n<custom>\n```\n\nx\n```\n\nB', ['A\n<custom>\n```\n\nx\n```\n\n', 'B']],
    ['an item continued past a blank line by its indentation', '- a\n\n  b\n\n   c\n\nD', ['- a\n\n  b\n\n   c\n\n', 'D']],
    ['nothing before a list of another marker, which the list would go on', '- a\n\n* b\n\nC', ['- a\n\n* b\n\n', 'C']],
    ['a quote ended by a blank line', '> a\n\n> b\n\nC', ['> a\n\n', '> b\n\n', 'C']],
    ['a thematic break of dashes is no item', 'A\n\n- - -\n\nB', ['A\n\n', '- - -\n\n', 'B']],
    ['nothing after indented code, which the next line reads in its own way', '    code\n\n2. two\n---', ['    code\n\n2. two\n---']],
    ['nothing after a fence left open in an item, which takes the blank lines', '- ```\n  x\n\n```', ['- ```\n  x\n\n```']],
    ['nothing once a line the parser reads in its own way is met', 'A\n\n> ```\n> x\n    b\n\nC\n\nD', ['A\n\n', '> ```\n> x\n    b\n\nC\n\nD']],
    ['nothing when a carriage return alone ends a line', 'A\r\rB\n\nC', ['A\r\rB\n\nC']],
  ])('cuts %s', (_name, text, blocks) => {
    expect(markdownBlocks(text)).toEqual(blocks);
    expect(blocks.join('')).toBe(text);
  });

  it.each([
    ['no more than asked for', 'A\n\nB\n\nC\n\nD', 2, ['A\n\n', 'B\n\nC\n\nD']],
    ['fewer when the text holds fewer', 'A\n\nB', 5, ['A\n\n', 'B']],
    ['one when asked for one', 'A\n\nB', 1, ['A\n\nB']],
  ])('cuts %s', (_name, text, most, blocks) => {
    expect(markdownBlocks(text, most)).toEqual(blocks);
  });

  it('parses the whole text as one once the reply has ended', () => {
    expect(byBlocks('[docs][1]\n\n[1]: https://example.com/docs')).toContain('href="https://example.com/docs"');
  });
});
