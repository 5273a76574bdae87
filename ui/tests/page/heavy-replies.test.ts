// Replies shaped to overwhelm the Markdown renderer: nesting thousands of levels deep, rows the
// renderer fails on, and floods of inline delimiters streamed in. The conversation stays open,
// the page keeps answering and the draft in the composer is kept.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import type { Message } from '../../src/ipc/records';
import { firstPartBlocks } from '../../src/messages/MarkdownText';
import { model, row, storeRows } from './chat-fixtures';
import { pageRig, until, type App } from './support/app';
import { conversation } from './support/fixtures';

const rig = pageRig();

const notes = { ...conversation('Notes'), id: 'c-notes' };
const other = { ...conversation('Other'), id: 'c-other' };

const field = (page: Page) => page.locator('#message');
const replies = (page: Page) => page.getByRole('article', { name: 'Assistant response' });
const lines = (count: number, line: (level: number) => string) => Array.from({ length: count }, (_, level) => line(level)).join('\n');

const levels = 5000;
const deepShapes: [string, string][] = [
  ['quotes on one line', `${'>'.repeat(levels)} deepest words`],
  ['spaced quotes on one line', `${'> '.repeat(levels)}deepest words`],
  ['dashes on one line', `${'- '.repeat(levels)}deepest words`],
  ['numbers on one line', `${'1. '.repeat(levels)}deepest words`],
  ['one more quote on every line', lines(600, (level) => `${'>'.repeat(level + 1)} deepest words`)],
  ['a dash indented further on every line', lines(600, (level) => `${'  '.repeat(level)}- deepest words`)],
  ['a number indented further on every line', lines(400, (level) => `${'   '.repeat(level)}1. deepest words`)],
];

// Opens "Other" with a draft typed, then the conversation holding `rows`.
async function openBeside(rows: Message[]): Promise<App> {
  const app = await rig.desktop({ workspace: { models: [model], conversations: [other, notes] }, setup: storeRows, data: { 'c-notes': rows } });
  const { page } = app;
  await page.getByRole('button', { name: 'Other', exact: true }).click();
  await page.locator('.welcome h1').waitFor();
  await field(page).fill('a draft for other');
  await page.getByRole('button', { name: 'Notes', exact: true }).click();
  return app;
}

// The drafts of both conversations are kept while moving between them.
async function draftsKept(page: Page) {
  await field(page).fill('a draft for notes');
  await page.getByRole('button', { name: 'Other', exact: true }).click();
  await page.locator('.welcome h1').waitFor();
  expect(await field(page).inputValue()).toBe('a draft for other');
  await page.getByRole('button', { name: 'Notes', exact: true }).click();
  await page.getByRole('region', { name: 'Messages' }).waitFor();
  expect(await field(page).inputValue()).toBe('a draft for notes');
}

// A click must take effect within a few seconds: the settings dialog opens and closes again.
async function answers(page: Page) {
  await page.getByRole('button', { name: 'Settings' }).click({ timeout: 5000 });
  await page.getByRole('dialog', { name: 'Make it yours' }).waitFor({ timeout: 5000 });
  await page.keyboard.press('Escape');
  await page.getByRole('dialog').waitFor({ state: 'detached', timeout: 5000 });
}

describe('a stored reply nested far beyond what is drawn', () => {
  it.each(deepShapes)('%s: the rows show, the deep part as text, and the drafts stay', async (name, deep) => {
    const reply = `Before the deep part.\n\n${deep}\n\nAfter the deep part, **still formatted**.`;
    const { page, screenshot } = await openBeside([
      row('u1', 'user', 'How deep can it go?'),
      row('a1', 'assistant', reply),
      row('u2', 'user', 'And after that?'),
      row('a2', 'assistant', 'A plain _last_ answer.'),
    ]);
    const deepRow = replies(page).first();
    await deepRow.getByText('Before the deep part.').waitFor();
    await deepRow.locator('strong', { hasText: 'still formatted' }).waitFor();
    // The deep part is one plain paragraph holding its whole text.
    const shown = deepRow.locator('p', { hasText: 'deepest words' });
    expect(await shown.count()).toBe(1);
    expect(await deepRow.locator('blockquote, ul, ol').count()).toBe(0);
    expect((await shown.textContent())!.length).toBe(deep.length);
    await replies(page).last().locator('em', { hasText: 'last' }).waitFor();
    await draftsKept(page);
    await shown.waitFor();
    if (name === 'quotes on one line') await screenshot('heavy-deep-quotes');
  });
});

describe('a row the renderer fails on', () => {
  it('shows that row as plain text with a notice; the rest of the conversation and the drafts stay', async () => {
    // A stored row of the wrong shape: one of its text blocks holds no text.
    const broken = row('a2', 'assistant', '', {
      blocks: [
        { type: 'text', text: 'The readable part of a **broken** row.' },
        { type: 'text', text: { not: 'text' } as unknown as string },
      ],
    });
    const { page, screenshot } = await openBeside([
      row('u1', 'user', 'First question'),
      row('a1', 'assistant', 'A **formatted** answer.'),
      row('u2', 'user', 'Second question'),
      broken,
      row('u3', 'user', 'Third question'),
      row('a3', 'assistant', 'The _last_ answer.'),
    ]);
    await replies(page).first().locator('strong', { hasText: 'formatted' }).waitFor();
    const failed = replies(page).nth(1);
    await failed.getByText('The readable part of a **broken** row.').waitFor();
    expect(await failed.getByRole('status').textContent()).toBe('This message could not be drawn, so it is shown as plain text.');
    await replies(page).last().locator('em', { hasText: 'last' }).waitFor();
    expect(await page.getByRole('article', { name: 'Your message' }).allTextContents()).toEqual([
      'YouFirst question',
      'YouSecond question',
      'YouThird question',
    ]);
    await draftsKept(page);
    await screenshot('heavy-failed-row');
  });
});

describe('a stored reply of very many blocks', () => {
  it('opens with the first blocks drawn and the rest as text, and the page answers', async () => {
    const reply = `**First**\n\n${'*a*\n\n'.repeat(200 * 1024)}the end.`;
    const { page } = await openBeside([row('u1', 'user', 'Many blocks'), row('a1', 'assistant', reply)]);
    const many = replies(page).first();
    await many.locator('strong', { hasText: 'First' }).waitFor();
    await answers(page);
    // At least the first part: the blocks where the reply begins, but its first, strong one.
    expect(await many.locator('em').count()).toBeGreaterThanOrEqual(firstPartBlocks - 1);
    expect(await many.getByText(/the end\.$/).count()).toBe(1);
    await draftsKept(page);
  });
});

// A pseudo-random text over the given characters, the same on every run.
function scramble(length: number, characters: string): string {
  let seed = 7;
  let text = '';
  for (let index = 0; index < length; index += 1) {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    text += characters[seed % characters.length];
  }
  return text;
}

const floods: [string, string][] = [
  ['emphasis delimiters', '*_'.repeat(24 * 1024)],
  ['emphasis, strike-through and brackets', scramble(48 * 1024, '*_~[]!')],
  ['unclosed links', '[a]('.repeat(12 * 1024)],
  ['unclosed images', '![a'.repeat(16 * 1024)],
  ['closing brackets', 'a]'.repeat(24 * 1024)],
  ['emphasis nested around words', `${'**a _'.repeat(4 * 1024)}x${'_ a**'.repeat(4 * 1024)}`],
  ['a mebibyte of short emphasis', '*a* '.repeat(256 * 1024)],
  ['a mebibyte of short emphasis, a paragraph each', '*a*\n\n'.repeat(200 * 1024)],
];

describe('a reply streaming a flood of inline delimiters', () => {
  it.each(floods)(
    '%s: the page keeps answering and the reply finishes',
    async (_name, flood) => {
      const text = `${flood} the end.`;
      const { page, fake, calls } = await rig.desktop({ workspace: { models: [model], conversations: [notes] }, setup: (fake) => fake.hold('send_message') });
      await field(page).fill('Flood me');
      await field(page).press('Enter');
      await until('the send', async () => (await calls('send_message')).length === 1);
      await fake((fake) => {
        const base = { conversationId: 'c-notes', errorMessage: null, inputTokens: null, outputTokens: null, blocks: null };
        fake.channelOf('send_message').send({
          type: 'started',
          userMessage: { ...base, id: 'u1', role: 'user', content: 'Flood me', model: null, status: 'complete' },
          assistantMessage: { ...base, id: 'a1', role: 'assistant', content: '', model: 'm1', status: 'streaming' },
        });
      });
      await page.getByText('Thinking…').waitFor();
      const pieces = 48;
      const size = Math.ceil(text.length / pieces);
      for (let index = 0; index < pieces; index += 1) {
        await fake((fake, piece: string) => fake.channelOf('send_message').send({ type: 'delta', text: piece }), text.slice(index * size, (index + 1) * size));
        if (index % 8 === 7) await answers(page);
      }
      await fake((fake, content: string) => {
        const stored = {
          id: 'a1',
          conversationId: 'c-notes',
          role: 'assistant',
          content,
          model: 'm1',
          status: 'complete',
          errorMessage: null,
          inputTokens: 3,
          outputTokens: 9000,
          blocks: null,
        };
        fake.state.messages = {
          'c-notes': [{ ...stored, id: 'u1', role: 'user', content: 'Flood me', model: null, inputTokens: null, outputTokens: null }, stored],
        };
        fake.release('send_message', stored);
      }, text);
      await page.getByText('3 input · 9000 output tokens').waitFor({ timeout: 30_000 });
      expect(await page.getByText('Responding…').count()).toBe(0);
      await answers(page);
      expect(await replies(page).locator('.message-content').textContent()).toContain('the end.');
    },
    180_000,
  );
});
