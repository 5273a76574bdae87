// Replies that the page draws block by block, and a part at a time when long, drawn exactly as
// the whole reply: link and footnote definitions anywhere, fence lines inside HTML blocks,
// markers inside code and rules, and a long ordinary reply drawn as Markdown to its end while
// the page keeps answering.
import type { Locator, Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import type { Message } from '../../src/ipc/records';
import { model, row, storeRows } from './chat-fixtures';
import { longReply } from './long-reply';
import { pageRig, until } from './support/app';
import { conversation } from './support/fixtures';

const rig = pageRig();

const notes = { ...conversation('Notes'), id: 'c-notes' };

function open(reply: string, viewport = { width: 1200, height: 900 }) {
  const rows: Message[] = [row('u1', 'user', 'Tell me everything.'), row('a1', 'assistant', reply)];
  return rig.desktop({ workspace: { models: [model], conversations: [notes] }, setup: storeRows, data: { 'c-notes': rows }, viewport });
}

const assistant = (page: Page) => page.getByRole('article', { name: 'Assistant response' });
const list = (page: Page) => page.getByRole('region', { name: 'Messages' });

// The reply's code blocks, once all `count` of them are highlighted.
async function highlighted(message: Locator, count: number): Promise<Locator> {
  const blocks = message.locator('.highlighted-code');
  await until('the highlighting', async () => (await blocks.count()) === count && (await message.locator('pre.code-block').count()) === 0);
  return blocks;
}

// A click must take effect within a few seconds: the settings dialog opens and closes again.
async function answers(page: Page) {
  await page.getByRole('button', { name: 'Settings' }).click({ timeout: 5000 });
  await page.getByRole('dialog', { name: 'Make it yours' }).waitFor({ timeout: 5000 });
  await page.keyboard.press('Escape');
  await page.getByRole('dialog').waitFor({ state: 'detached', timeout: 5000 });
}

const definitions: [string, string, string][] = [
  ['in a block quote', 'the [guide]', '> [guide]: https://example.com/guide'],
  ['in a list item', 'the [guide]', '- [guide]: https://example.com/guide'],
  ['in a list item, below its first line', 'the [guide]', '1. An item.\n\n   [guide]: https://example.com/guide'],
  ['with its label over two lines', 'the [user guide]', '[user\nguide]: https://example.com/guide'],
  ['with its address and title on later lines', 'the [guide]', '[guide]:\n  https://example.com/guide\n  "The guide"'],
  ['with an escaped bracket in its label', 'the [gu\\]ide]', '[gu\\]ide]: https://example.com/guide'],
];

describe('a reference whose definition stands in another block', () => {
  it.each(definitions)('is a link, with the definition %s', async (_name, reference, definition) => {
    const reply = `See ${reference} first.\n\nA paragraph between them.\n\n${definition}\n\nAfter the definition.`;
    const { page } = await open(reply);
    const message = assistant(page);
    await message.getByText('After the definition.').waitFor();
    expect(await message.locator('a.message-link').evaluateAll((links) => links.map((link) => link.getAttribute('href')))).toEqual([
      'https://example.com/guide',
    ]);
    expect(await message.locator('p').first().textContent()).not.toContain('[');
  });

  it('makes a footnote defined in a quote a numbered note', async () => {
    const { page, screenshot } = await open('A claim[^1].\n\nMore text.\n\n> [^1]: The note itself.\n\nAfter the note.');
    const message = assistant(page);
    await message.getByText('After the note.').waitFor();
    expect(await message.locator('sup').textContent()).toBe('1');
    expect(await message.locator('.footnotes li').textContent()).toContain('The note itself.');
    expect(await message.getByText('[^1]').count()).toBe(0);
    await screenshot('long-replies-footnote');
  });
});

describe('a fence line inside an HTML block', () => {
  it('leaves the code blocks after it whole', async () => {
    const reply = [
      '<details>',
      '<summary>Raw</summary>',
      '```',
      '</details>',
      '',
      'The setup:',
      '',
      '```',
      'const first = 1;',
      '',
      'const second = 2;',
      '```',
      '',
      'And after it.',
    ].join('\n');
    const { page } = await open(reply);
    const message = assistant(page);
    await message.getByText('And after it.').waitFor();
    const code = await highlighted(message, 1);
    expect(await code.first().textContent()).toBe('const first = 1;\n\nconst second = 2;');
    expect(await message.locator('p').allTextContents()).toEqual(['The setup:', 'And after it.']);
  });
});

describe('markers that open no container', () => {
  it('leave a code block of quoted lines and a spaced rule drawn as they are', async () => {
    const quoted = Array.from({ length: 40 }, (_, level) => `${'> '.repeat(level + 1)}line ${level + 1}`).join('\n');
    const listed = Array.from({ length: 40 }, (_, level) => `${'  '.repeat(level)}- item ${level + 1}`).join('\n');
    const reply = ['A session log:', '', '```text', quoted, '```', '', '- '.repeat(40), '', '```md', listed, '```', '', 'The end.'].join('\n');
    const { page } = await open(reply);
    const message = assistant(page);
    await message.getByText('The end.').waitFor();
    const code = await highlighted(message, 2);
    expect(await code.nth(0).textContent()).toBe(quoted);
    expect(await code.nth(1).textContent()).toBe(listed);
    expect(await message.locator('hr').count()).toBe(1);
    expect(await message.locator('.markdown-plain').count()).toBe(0);
  });
});

describe('a long ordinary reply', () => {
  it('is drawn as Markdown from its end to its start, keeping its place, while the page answers', async () => {
    const reply = longReply();
    expect(reply.length).toBeGreaterThan(100 * 1024);
    const { page, screenshot } = await open(reply);
    const message = assistant(page);
    // Opened at its end: the last heading and the last words are drawn.
    await message.getByRole('heading', { name: 'Section 300: the parser once more' }).waitFor();
    await message.getByText('That is the whole change.').waitFor();
    await answers(page);
    // The parts above are drawn while the page is idle, and the view stays at the end.
    await until('the whole reply drawn', async () => (await message.locator('.markdown-plain').count()) === 0);
    expect(await list(page).evaluate((element) => element.scrollHeight - element.scrollTop - element.clientHeight)).toBeLessThan(2);
    expect(await page.getByRole('button', { name: 'Latest response' }).count()).toBe(0);
    await screenshot('long-replies-end');

    // Scrolled up a step at a time: the text in view moves by each step, whatever is drawn above.
    const moves = await list(page).evaluate(async (element) => {
      const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
      const view = () => element.getBoundingClientRect();
      // The first element of the reply reaching into the view, and where it stands.
      const inView = () => {
        const top = view().top;
        return [...element.querySelectorAll('.markdown > *')].find((child) => child.getBoundingClientRect().bottom > top + 40)!;
      };
      const moved: number[] = [];
      for (let step = 0; step < 4000 && element.scrollTop > 0; step += 1) {
        const seen = inView();
        const before = seen.getBoundingClientRect().top;
        const room = element.scrollTop;
        element.scrollTop -= 400;
        await frame();
        await frame();
        if (seen.isConnected && room >= 400) moved.push(Math.round(seen.getBoundingClientRect().top - before));
      }
      return moved;
    });
    expect(moves.length).toBeGreaterThan(50);
    expect(moves.filter((move) => move !== 400)).toEqual([]);
    await answers(page);

    // Every part was drawn on the way: every heading is a heading, nothing is left plain.
    await message.getByRole('heading', { name: 'Section 1: the store once more' }).waitFor();
    expect(await message.getByRole('heading', { level: 2 }).count()).toBe(300);
    expect(await message.locator('table').count()).toBe(300);
    expect(await message.locator('.markdown-plain').count()).toBe(0);
    await screenshot('long-replies-start');
  });

  it('draws the part scrolled to at once, however far it was from the view', async () => {
    // Four times as long: far enough that its start is not drawn ahead of the view.
    const { page } = await open(longReply(1200));
    const message = assistant(page);
    await message.getByRole('heading', { name: 'Section 1200: the parser once more' }).waitFor();
    await answers(page);
    // Far from the view, parts wait as text.
    expect(await message.locator('.markdown-plain').count()).toBeGreaterThan(5);
    expect(await message.getByRole('heading', { name: 'Section 400: the parser once more' }).count()).toBe(0);
    // Jumped to the middle of the reply: what is shown there is drawn.
    await list(page).evaluate((element) => (element.scrollTop = element.scrollHeight / 2));
    await until('the middle drawn', async () =>
      list(page).evaluate((element) => {
        const view = element.getBoundingClientRect();
        const shown = [...element.querySelectorAll('.markdown > *')].filter((child) => {
          const box = child.getBoundingClientRect();
          return box.bottom > view.top && box.top < view.bottom;
        });
        return shown.length > 0 && shown.every((child) => !child.classList.contains('markdown-plain'));
      }),
    );
    await answers(page);
  });
});
