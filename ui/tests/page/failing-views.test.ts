// Answers of the wrong shape that a view fails to draw: the view shows a notice in its place
// and can be drawn again, while the sidebar, the other views, the composer and its draft stay.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import type { Block } from '../../src/ipc/records';
import { model, row, storeRows } from './chat-fixtures';
import { pageRig } from './support/app';
import { conversation, projects } from './support/fixtures';

const rig = pageRig();

const notes = { ...conversation('Notes'), id: 'c-notes' };
const other = { ...conversation('Other'), id: 'c-other' };
const field = (page: Page) => page.locator('#message');
const question = row('u1', 'user', 'A question');
const answer = row('a1', 'assistant', 'An **answer**.');

describe('a view that fails to draw', () => {
  it.each(['rose-pine', 'rose-pine-moon', 'rose-pine-dawn'])('rows of the wrong shape leave the composer and its draft (%s)', async (theme) => {
    const app = await rig.desktop({
      workspace: { models: [model], conversations: [other, notes], theme },
      setup: storeRows,
      // A row of "Notes" holds a number where its blocks go.
      data: {
        'c-notes': [question, { ...answer, blocks: 5 as unknown as Block[] }],
        'c-other': [
          { ...question, conversationId: 'c-other' },
          { ...answer, conversationId: 'c-other' },
        ],
      },
    });
    const { page } = app;
    await page.getByRole('button', { name: 'Notes', exact: true }).click();
    const notice = page.getByRole('alert').filter({ hasText: 'The messages could not be drawn.' });
    await notice.waitFor();
    await field(page).fill('a draft kept through it');
    await page.getByRole('complementary', { name: 'Workspace navigation' }).waitFor();
    await app.screenshot(`failing-messages-${theme}`);

    await page.getByRole('button', { name: 'Other', exact: true }).click();
    await page.getByRole('region', { name: 'Messages' }).locator('strong', { hasText: 'answer' }).waitFor();
    expect(await notice.count()).toBe(0);
    await page.getByRole('button', { name: 'Notes', exact: true }).click();
    await notice.waitFor();
    expect(await field(page).inputValue()).toBe('a draft kept through it');

    // Rows of the right shape draw once loaded again.
    await app.fake(
      (fake, rows: unknown) => {
        (fake.state.messages as Record<string, unknown>)['c-notes'] = rows;
      },
      [question, answer],
    );
    await notice.getByRole('button', { name: 'Try again' }).click();
    await page.getByRole('region', { name: 'Messages' }).locator('strong', { hasText: 'answer' }).waitFor();
    expect(await notice.count()).toBe(0);
    expect(await field(page).inputValue()).toBe('a draft kept through it');
  });

  it('a view shows a notice in its place; the shell, the chat and its draft stay', async () => {
    const broken = {
      branch: 'main',
      head: '0123456789abcdef0123456789abcdef01234567',
      changes: 'not a list',
      branches: ['main'],
      upstream: null,
      ahead: 0,
      behind: 0,
      remote: null,
    };
    const app = await rig.desktop({
      workspace: { models: [model], projects, conversations: [conversation('Web work', 'p-web')] },
      setup: (fake, data) => Object.assign(fake.state, data),
      data: { git: { 'p-web': broken }, diffs: {} },
    });
    const { page } = app;
    await page.getByRole('status').filter({ hasText: 'Opening workspace…' }).waitFor({ state: 'detached' });
    await field(page).fill('a draft for the web work');
    await page.getByRole('button', { name: 'Git', exact: true }).click();
    const notice = page.getByRole('alert').filter({ hasText: 'This view could not be drawn.' });
    await notice.waitFor();
    await page.getByRole('complementary', { name: 'Workspace navigation' }).getByRole('button', { name: 'Web work', exact: true }).waitFor();
    await app.screenshot('failing-view');

    await page.getByRole('button', { name: 'Chat', exact: true }).click();
    expect(await field(page).inputValue()).toBe('a draft for the web work');
    await page.getByRole('button', { name: 'Git', exact: true }).click();
    await notice.getByRole('button', { name: 'Try again' }).click();
    // Drawn again from the same answer, it fails again; the shell still stands.
    await notice.waitFor();
    await page.getByRole('button', { name: 'Chat', exact: true }).click();
    expect(await field(page).inputValue()).toBe('a draft for the web work');
  });
});
