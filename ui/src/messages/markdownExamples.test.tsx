// @vitest-environment happy-dom
// Suites no one here wrote, and texts made at random from lines the block structure reads in
// every way: each drawn by the message list as the page draws it, through the split into blocks
// and parts, is exactly the whole text drawn at once by the same renderer, once the reply has
// ended and at every point while it streams in small pieces.
import { cleanup, render } from '@testing-library/react';
import { tests as commonmarkExamples } from 'commonmark-spec';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import type { Message } from '../ipc';
import { row } from '../../tests/page/chat-fixtures';
import { gfmExamples } from './gfmExamples';
import { markdownBlocks } from './markdownBlocks';
import { parseBlock } from './markdownParse';
import { DrawnMarkdown } from './MarkdownText';

let MessageList: typeof import('../chat/MessageList').MessageList;

beforeAll(async () => {
  // Workers that parse as the Markdown worker does, and a highlighter that fails every request:
  // code stays plain in both drawings.
  vi.stubGlobal(
    'Worker',
    class {
      onmessage: ((event: { data: unknown }) => void) | null = null;
      onerror = null;
      postMessage(request: { id: number; text?: string; texts?: string[]; code?: string }) {
        const answer =
          request.texts !== undefined
            ? { id: request.id, trees: request.texts.map(parseBlock) }
            : request.text !== undefined
              ? { id: request.id, tree: parseBlock(request.text) }
              : request.code !== undefined
                ? { id: request.id, html: null }
                : null;
        if (answer) queueMicrotask(() => this.onmessage?.({ data: structuredClone(answer) }));
      }
      terminate() {}
    },
  );
  // No layout here: give the scroll region a height so the row is in view.
  Object.defineProperty(HTMLElement.prototype, 'clientHeight', { configurable: true, get: () => 2000 });
  ({ MessageList } = await import('../chat/MessageList'));
});

afterAll(() => {
  cleanup();
  vi.unstubAllGlobals();
});

// The markup without the line feeds the renderer puts between elements.
const markup = (html: string) => html.replace(/>\n+</g, '><');

// The whole text parsed as one block and drawn by the same renderer.
function whole(text: string): string {
  const { container, unmount } = render(
    <div className="markdown">
      <DrawnMarkdown text={text} />
    </div>,
  );
  const html = markup(container.innerHTML);
  unmount();
  return html;
}

const reply = (content: string, status: Message['status']) => row('a1', 'assistant', content, { status, conversationId: 'c1' });
const question = row('u1', 'user', 'Show me.', { conversationId: 'c1' });

// The reply as the message list draws it: the markup of its Markdown.
function drawn(container: HTMLElement): string {
  const markdown = container.querySelector('[aria-label="Assistant response"] .markdown');
  return markup(markdown?.outerHTML ?? '');
}

// Pieces of one to seven characters, the same on every run.
function piecesOf(text: string, seed: number): string[] {
  const pieces: string[] = [];
  for (let at = 0; at < text.length;) {
    seed = (seed * 48271) % 2147483647;
    const size = 1 + (seed % 7);
    pieces.push(text.slice(at, at + size));
    at += size;
  }
  return pieces;
}

// Every difference between the drawings, as [what was drawn, as the list drew it, whole].
function differences(text: string, seed: number): [string, string, string][] {
  const found: [string, string, string][] = [];
  const view = render(<MessageList messages={[question, reply('', 'streaming')]} active />);
  let shown = '';
  for (const piece of piecesOf(text, seed)) {
    shown += piece;
    view.rerender(<MessageList messages={[question, reply(shown, 'streaming')]} active />);
    const list = drawn(view.container);
    const expected = whole(shown);
    if (list !== expected) found.push([`streamed to ${JSON.stringify(shown)}`, list, expected]);
  }
  view.rerender(<MessageList messages={[question, reply(text, 'complete')]} active={false} />);
  const ended = drawn(view.container);
  const expected = whole(text);
  if (ended !== expected) found.push(['ended', ended, expected]);
  view.unmount();
  // Drawn afresh, as a stored row.
  const stored = render(<MessageList messages={[question, reply(text, 'complete')]} active={false} />);
  const fresh = drawn(stored.container);
  if (fresh !== expected) found.push(['stored', fresh, expected]);
  stored.unmount();
  return found;
}

// Drawn with the tab characters the examples show as arrows.
const withTabs = (markdown: string) => markdown.replace(/→/g, '\t');

describe('the CommonMark examples', () => {
  const sections = [...new Set(commonmarkExamples.map((example) => example.section))];
  it.each(sections)('%s: drawn through the split as the whole text', (section) => {
    for (const example of commonmarkExamples.filter((example) => example.section === section)) {
      expect(differences(withTabs(example.markdown), example.number), `example ${example.number}`).toEqual([]);
    }
  });

  it('are cut into blocks in some examples, so the split is at work', () => {
    const cut = commonmarkExamples.filter((example) => markdownBlocks(withTabs(example.markdown)).length > 1);
    expect(cut.length).toBeGreaterThan(30);
  });
});

describe('the examples of the GitHub-flavoured extensions', () => {
  it.each(gfmExamples.map((example) => [`${example.section} ${example.number ?? ''}`.trim(), example.markdown]))(
    '%s: drawn through the split as the whole text',
    (_name, markdown) => {
      expect(differences(markdown, markdown.length)).toEqual([]);
    },
  );
});

// Lines that open, continue, interrupt and close blocks in every way the block structure has.
const lines = [
  ...['', '', '', '', 'para', 'text *em*', 'para two', '## h2', '# head', '---', '***', '===', '- - -', '***text', '~~strike~~'],
  ...['> quote', '>', '> > deep', '>- x', '   > q3', '  > q2', '>\tx', '>     code in q', '> ```', '> - item', '- > quote', '1. > q'],
  ...['- item', '* star', '+ plus', '1. one', '2. two', '1) paren', '10. ten', '1.', '-', '- [x] task', '- \tx', '-\tx', '*\tstaritem', '\t- tabitem'],
  ...['  indented2', '   indented3', '    code4', '     five', '\tcode tab', '  \t  x', '  - sub', '    - sub4'],
  ...['```', '```js', '~~~', '  ```', '  ~~~', '````', '- ```', '  - ```', '    ```'],
  ...['<div>', '</div>', '<div><b>x</b></div>', '<custom>', '</custom>', '<span>', '<a href="x">', '<a', 'b>', '<style>p{}</style>', '<textarea>'],
  ...['<!--', '  <!--', '-->', '<!-- c -->', '<script>', '</script>', '<pre>', '</pre>', '<?php', '?>', '<!DOCTYPE html>', '<![CDATA[', ']]>'],
  ...['| a | b |', '| - | - |', '[a]', '[a]: /u', '\\[a]', 'x\r', '- a\r'],
];

// Pseudo-random numbers, the same on every run.
function numbers(seed: number) {
  return () => {
    seed = (seed + 0x6d2b79f5) | 0;
    let mixed = Math.imul(seed ^ (seed >>> 15), 1 | seed);
    mixed = (mixed + Math.imul(mixed ^ (mixed >>> 7), 61 | mixed)) ^ mixed;
    return ((mixed ^ (mixed >>> 14)) >>> 0) / 4294967296;
  };
}

describe('texts made of lines the block structure reads in every way', () => {
  it('are drawn through the split as the whole text, ended and streamed', () => {
    const random = numbers(19);
    let cut = 0;
    for (let round = 0; round < 400; round += 1) {
      const text = Array.from({ length: 4 + Math.floor(random() * 14) }, () => lines[Math.floor(random() * lines.length)]).join('\n');
      if (markdownBlocks(text).length > 1) cut += 1;
      expect(differences(text, round + 1), JSON.stringify(text)).toEqual([]);
    }
    expect(cut).toBeGreaterThan(40);
  });

  it('are cut only where the whole text reads the same, over many more texts', () => {
    const random = numbers(23);
    for (let round = 0; round < 4000; round += 1) {
      const text = Array.from({ length: 4 + Math.floor(random() * 14) }, () => lines[Math.floor(random() * lines.length)]).join('\n');
      const blocks = markdownBlocks(text.slice(0, Math.floor(random() * (text.length + 1))));
      if (blocks.length < 2) continue;
      const { container, unmount } = render(
        <div className="markdown">
          {blocks.map((block, index) => (
            <DrawnMarkdown key={index} text={block} />
          ))}
        </div>,
      );
      const split = markup(container.innerHTML);
      unmount();
      expect(split, JSON.stringify(blocks)).toBe(whole(blocks.join('')));
    }
  });
});
