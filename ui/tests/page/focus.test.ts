// Where the keyboard lands: in the message field at start, after a new or chosen conversation,
// after a question is answered and after Stop, unless the user has gone elsewhere; Escape closes
// the conversation search and gives the focus back to its button.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import type { Fake } from '../support/fake';
import { commandRequest, model, row } from './chat-fixtures';
import { pageRig, until, type App } from './support/app';
import { conversation, projects } from './support/fixtures';

const rig = pageRig();

const notes = { ...conversation('Notes', 'p-web'), id: 'c-notes' };
const other = { ...conversation('Other'), id: 'c-other' };

function open() {
  return rig.desktop({ workspace: { models: [model], projects, conversations: [notes, other] }, setup: (fake) => fake.hold('send_message') });
}

// The focused element, by its id, its accessible name or its text.
const focused = (page: Page) =>
  page.evaluate(() => {
    const element = document.activeElement as HTMLElement | null;
    if (!element || element === document.body) return 'body';
    return element.id || element.getAttribute('aria-label') || element.textContent?.trim() || element.tagName;
  });
const focusOn = (page: Page, name: string) => until(`the focus on ${name}`, async () => (await focused(page)) === name);

// Sends a message in the shown conversation and holds its reply at the start.
async function startReply(app: App, conversationId: string) {
  const { page, fake, calls } = app;
  const sent = (await calls('send_message')).length;
  await page.locator('#message').fill('Run the tests');
  await page.locator('#message').press('Enter');
  await until('the send', async () => (await calls('send_message')).length === sent + 1);
  await fake((fake: Fake, conversationId: string) => {
    const base = { conversationId, model: 'm1', errorMessage: null, inputTokens: null, outputTokens: null, blocks: null };
    fake.channelOf('send_message').send({
      type: 'started',
      userMessage: { ...base, id: 'u1', role: 'user', content: 'Run the tests', model: null, status: 'complete' },
      assistantMessage: { ...base, id: 'a1', role: 'assistant', content: '', status: 'streaming' },
    });
  }, conversationId);
  await page.getByRole('button', { name: 'Stop response' }).waitFor();
}

const endReply = (app: App, conversationId: string) =>
  app.fake(
    (fake: Fake, rows: unknown[]) => {
      fake.state.messages = { ...(fake.state.messages as object), [(rows[0] as { conversationId: string }).conversationId]: rows };
      fake.release('send_message', rows[1]);
    },
    [row('u1', 'user', 'Run the tests', { conversationId }), row('a1', 'assistant', 'All tests pass.', { conversationId })],
  );

describe('the message field takes the focus', () => {
  it('at start, after "New conversation", after a group\'s new conversation and after choosing a conversation', async () => {
    const { page, calls } = await open();
    await focusOn(page, 'message');

    await page.getByRole('button', { name: 'Settings' }).focus();
    await page.getByRole('button', { name: 'New conversation', exact: true }).click();
    await until('the new conversation', async () => (await calls('create_conversation')).length === 1);
    await focusOn(page, 'message');

    await page.getByRole('button', { name: 'New conversation in web' }).focus();
    await page.keyboard.press('Enter');
    await until('the second new conversation', async () => (await calls('create_conversation')).length === 2);
    await focusOn(page, 'message');

    await page.getByRole('button', { name: 'Other', exact: true }).focus();
    await page.keyboard.press('Enter');
    await until('Other shown', async () => (await page.locator('.conversation-item[aria-current="page"]').textContent()) === 'Other');
    await focusOn(page, 'message');
  });

  it('after a question is answered: on Stop while the reply goes on, in the field once it ends', async () => {
    const app = await open();
    const { page, fake, calls } = app;
    await page.getByRole('button', { name: 'Notes', exact: true }).click();
    await startReply(app, 'c-notes');
    await fake((fake, request) => fake.channelOf('send_message').send({ type: 'permission', request }), commandRequest('p1', 'npm test'));
    const card = page.getByRole('alertdialog', { name: 'Run a command' });
    await card.getByRole('button', { name: 'Allow', exact: true }).focus();
    await page.keyboard.press('Enter');
    await until('the answer', async () => (await calls('answer_permission')).length === 1);
    await card.waitFor({ state: 'detached' });
    await focusOn(page, 'Stop response');
    await endReply(app, 'c-notes');
    await page.getByText('All tests pass.').waitFor();
    await focusOn(page, 'message');
  });

  it('after Stop, once the reply has ended', async () => {
    const app = await open();
    const { page, calls } = app;
    await page.getByRole('button', { name: 'Notes', exact: true }).click();
    await startReply(app, 'c-notes');
    await page.getByRole('button', { name: 'Stop response' }).focus();
    await page.keyboard.press('Enter');
    await until('the stop', async () => (await calls('cancel_response')).length === 1);
    await endReply(app, 'c-notes');
    await page.getByRole('button', { name: 'Send message' }).waitFor();
    await focusOn(page, 'message');
  });

  it('not when the user has gone elsewhere before the reply ended', async () => {
    const app = await open();
    const { page, calls } = app;
    await page.getByRole('button', { name: 'Notes', exact: true }).click();
    await startReply(app, 'c-notes');
    await page.getByRole('button', { name: 'Stop response' }).click();
    await until('the stop', async () => (await calls('cancel_response')).length === 1);
    await page.getByRole('button', { name: 'Add project folder' }).focus();
    await endReply(app, 'c-notes');
    await page.getByRole('button', { name: 'Send message' }).waitFor();
    await until('the field enabled', async () => !(await page.locator('#message').isDisabled()));
    expect(await focused(page)).toBe('Add project folder');
  });
});

describe('the conversation search', () => {
  it('closes on Escape, empties its text and gives the focus back to its button', async () => {
    const { page } = await open();
    const toggle = page.getByRole('button', { name: 'Search conversations' });
    await toggle.click();
    const search = page.getByRole('searchbox', { name: 'Search conversations' });
    await focusOn(page, 'Search conversations');
    expect(await page.evaluate(() => document.activeElement?.tagName)).toBe('INPUT');
    await search.fill('zzz');
    await page.getByText('No conversations match your search.').waitFor();
    await page.keyboard.press('Escape');
    await search.waitFor({ state: 'detached' });
    expect(await page.evaluate(() => document.activeElement?.tagName)).toBe('BUTTON');
    expect(await focused(page)).toBe('Search conversations');
    expect(await toggle.getAttribute('aria-expanded')).toBe('false');
    await page.getByRole('button', { name: 'Notes', exact: true }).waitFor();
    // Opened again, it starts empty.
    await toggle.click();
    expect(await search.inputValue()).toBe('');
  });
});
