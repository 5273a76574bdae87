// @vitest-environment happy-dom
// How a block is drawn by its bounds: a large block parsed off the page thread draws exactly as
// one parsed on it, a growing block keeps its last drawing while the next parse runs, and text
// nested too deep is shown as written.
import { act, cleanup, render } from '@testing-library/react';
import { renderToStaticMarkup } from 'react-dom/server';
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { longWord, maxNesting, maxTreeDepth } from './markdownBounds';
import { parseBlock } from './markdownParse';
import type { ParseRequest } from './markdownProtocol';
import { DrawnMarkdown, MarkdownText } from './MarkdownText';

// Parses as the worker does, answering when the test lets it.
class ParsingWorker {
  static held: (() => void)[] = [];
  onmessage: ((event: { data: unknown }) => void) | null = null;
  onerror: ((event: unknown) => void) | null = null;
  postMessage({ id, text }: ParseRequest) {
    ParsingWorker.held.push(() => this.onmessage?.({ data: structuredClone({ id, tree: parseBlock(text) }) }));
  }
  terminate() {}
}

// Answers every parse asked so far, and the ones those answers ask for.
async function answerAll() {
  for (let rounds = 0; rounds < 10 && ParsingWorker.held.length > 0; rounds += 1) {
    const answers = ParsingWorker.held.splice(0);
    await act(async () => {
      for (const answer of answers) answer();
      await Promise.resolve();
    });
  }
}

beforeAll(() => vi.stubGlobal('Worker', ParsingWorker));
afterAll(() => vi.unstubAllGlobals());
afterEach(() => {
  cleanup();
  ParsingWorker.held = [];
});

const markup = (html: string) => html.replace(/>\n+</g, '><');
const drawnHere = (text: string) =>
  markup(
    renderToStaticMarkup(
      <div className="markdown">
        <DrawnMarkdown text={text} />
      </div>,
    ),
  );

// A list of `count` items with bold, code and a link each: one block.
const items = (count: number, from = 0) =>
  Array.from({ length: count }, (_, index) => `- **item ${from + index}** with \`code\`, _emphasis_ and [a link](https://example.com/${from + index})`).join(
    '\n',
  );

describe('a block drawn by its bounds', () => {
  it('draws a large ordinary block parsed off the page thread exactly as one parsed on it', async () => {
    const text = `${items(200)}\n`;
    const { container } = render(<MarkdownText text={text} streaming={false} />);
    expect(container.querySelector('.markdown-plain')?.textContent).toBe(text.trimEnd());
    await answerAll();
    expect(container.querySelectorAll('li')).toHaveLength(200);
    expect(markup(container.innerHTML)).toBe(drawnHere(text));
  }, 30_000);

  it('keeps drawing a growing block while the parse of its longer text runs', async () => {
    const small = items(20);
    const { container, rerender } = render(<MarkdownText text={small} streaming />);
    expect(container.querySelectorAll('li')).toHaveLength(20);
    // Past the page thread's bound: the last drawing stays until the answer.
    const grown = `${small}\n${items(60, 20)}`;
    rerender(<MarkdownText text={grown} streaming />);
    expect(container.querySelectorAll('li')).toHaveLength(20);
    expect(container.querySelector('.markdown-plain')).toBeNull();
    // Text arriving while a parse runs waits for it; then the newest text is parsed.
    const more = `${grown}\n${items(10, 80)}`;
    rerender(<MarkdownText text={more} streaming />);
    expect(ParsingWorker.held).toHaveLength(1);
    await answerAll();
    expect(container.querySelectorAll('li')).toHaveLength(90);
    expect(markup(container.innerHTML)).toBe(drawnHere(more));
  }, 30_000);

  it('shows the text after the last drawing plain once the reply has ended, until the parse of the whole', async () => {
    const small = items(20, 1000);
    const { container, rerender } = render(<MarkdownText text={small} streaming />);
    const grown = `${small}\n${items(60, 1020)}`;
    rerender(<MarkdownText text={grown} streaming={false} />);
    expect(container.querySelectorAll('li')).toHaveLength(20);
    expect(container.querySelector('.markdown-plain')?.textContent).toBe(`\n${items(60, 1020)}`.trimEnd());
    await answerAll();
    expect(container.querySelectorAll('li')).toHaveLength(80);
    expect(container.querySelector('.markdown-plain')).toBeNull();
  }, 30_000);

  it.each([
    ['nested past the limit, shown without a parse', `${'> '.repeat(maxNesting + 1)}deep\n\nAfter.`, `${'> '.repeat(maxNesting + 1)}deep`],
    [
      'emphasis nested past the limit, shown after its parse',
      `${'*'.repeat(2 * maxTreeDepth)}x${'*'.repeat(2 * maxTreeDepth)}\n\nAfter.`,
      `${'*'.repeat(2 * maxTreeDepth)}x${'*'.repeat(2 * maxTreeDepth)}`,
    ],
  ])('shows a block %s as plain text, and the blocks around it as Markdown', (_name, text, plain) => {
    const { container } = render(<MarkdownText text={text} streaming={false} />);
    expect(
      [...container.querySelectorAll('.markdown > *')].map((element) => [element.tagName, element.classList.contains('markdown-plain'), element.textContent]),
    ).toEqual([
      ['P', true, plain],
      ['P', false, 'After.'],
    ]);
    expect(ParsingWorker.held).toHaveLength(0);
  });

  it('marks only the blocks holding a very long word, to be shaped without kerning', () => {
    const word = 'x'.repeat(longWord);
    const { container } = render(<MarkdownText text={`An ordinary **paragraph**.\n\nA key: ${word}\n\n- a list\n- of ${word}`} streaming={false} />);
    expect([...container.querySelectorAll('.markdown > *')].map((element) => [element.tagName, element.className])).toEqual([
      ['P', ''],
      ['P', 'long-words'],
      ['UL', 'long-words'],
    ]);
  });
});
