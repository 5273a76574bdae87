// Readying a conversation's rows: the blocks of finished rows are asked for off the page thread,
// the nearest the end first, their code is highlighted ahead, and rows of the wrong shape or
// still streaming are passed over.
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { row } from '../../tests/page/chat-fixtures';
import { standInWorker } from '../../tests/support/standInWorker';
import type { Message } from '../ipc';
import { parseBlock } from './markdownParse';

const StandInWorker = standInWorker<{ id: number; texts?: string[]; code?: string }>('unused');
type StandInWorker = InstanceType<typeof StandInWorker>;

let drawAhead: typeof import('./drawAhead').drawAhead;
const readyLength = 256 * 1024;

beforeEach(async () => {
  StandInWorker.made = [];
  vi.stubGlobal('Worker', StandInWorker);
  vi.resetModules();
  ({ drawAhead } = await import('./drawAhead'));
  return () => vi.unstubAllGlobals();
});

const worker = (name: string) => StandInWorker.made.find((made) => made.url.pathname.includes(name));
const askedTexts = () => (worker('markdown')?.posted ?? []).flatMap((request) => request.texts ?? []);

describe('drawAhead', () => {
  it('asks for the blocks of finished rows, the last row first, each row once', () => {
    const rows = [row('u1', 'user', 'First question'), row('a1', 'assistant', 'First answer.\n\nSecond part.'), row('u2', 'user', 'Second question')];
    drawAhead(rows, 'rose-pine');
    expect(askedTexts()).toEqual(['Second question', 'Second part.', 'First answer.\n\n', 'First question']);
    drawAhead([...rows, row('a2', 'assistant', 'Streaming…', { status: 'streaming' })], 'rose-pine');
    expect(worker('markdown')!.posted).toHaveLength(1);
  });

  it('asks for the end of a row longer than it readies', () => {
    const blocks = Array.from({ length: readyLength / 512 + 100 }, (_, index) => `Paragraph ${index} ${'x'.repeat(500)}\n\n`);
    drawAhead([row('a1', 'assistant', blocks.join(''))], 'rose-pine');
    // Each message of blocks answered, with nothing to draw, brings the next.
    const parser = worker('markdown')!;
    for (let answered = 0; answered < parser.posted.length; answered += 1) {
      const request = parser.posted[answered]!;
      parser.onmessage?.({ data: { id: request.id, trees: request.texts!.map(() => null) } });
    }
    const asked = askedTexts();
    expect(asked[0]).toBe(blocks.at(-1));
    expect(asked).not.toContain(blocks[0]);
    expect(asked.join('').length).toBeGreaterThanOrEqual(readyLength);
    expect(asked.join('').length).toBeLessThan(readyLength + 1024);
  });

  it('passes over what is drawn plain and rows of the wrong shape', () => {
    const deep = `${'> '.repeat(100)}deep`;
    const rows: Message[] = [
      row('a1', 'assistant', deep),
      row('a2', 'assistant', '', { blocks: [{ type: 'text', text: { not: 'text' } }, null] as unknown as Message['blocks'] }),
      row('a3', 'assistant', 42 as unknown as string),
      row('a4', 'assistant', '', { blocks: 'text' as unknown as Message['blocks'] }),
      row('a5', 'assistant', 'Readable.'),
    ];
    expect(() => drawAhead(rows, 'rose-pine')).not.toThrow();
    expect(askedTexts()).toEqual(['Readable.']);
  });

  it('highlights the code of a parsed block ahead, in the theme shown', async () => {
    const text = 'Here:\n\n```ts\nconst a = 1;\n```\n';
    drawAhead([row('a1', 'assistant', text)], 'rose-pine-dawn');
    const parser = worker('markdown')!;
    const [request] = parser.posted;
    parser.onmessage?.({ data: { id: request!.id, trees: request!.texts!.map(parseBlock) } });
    await vi.waitFor(() =>
      expect(worker('highlight')?.posted).toEqual([expect.objectContaining({ code: 'const a = 1;', language: 'ts', theme: 'rose-pine-dawn' })]),
    );
  });
});
