// The conversation view over the fake backend: sending and streaming, stopping, failures,
// drafts, the welcome screen, skill suggestions and following the end of the list.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import type { Message } from '../../src/ipc/records';
import type { Fake } from '../support/fake';
import { commandRequest, model, row, storeRows } from './chat-fixtures';
import { pageRig, until, type OpenOptions } from './support/app';
import { conversation, projects } from './support/fixtures';

const rig = pageRig();

const notes = { ...conversation('Notes'), id: 'c-notes' };
const other = { ...conversation('Other'), id: 'c-other' };
const skill = (name: string, description: string, alwaysOn = false) => ({
  id: `s-${name}`,
  name,
  description,
  instructions: 'Do it.',
  alwaysOn,
  updatedAt: '2026-12-01T08:00:00.000Z',
});

function open(options: OpenOptions = {}) {
  return rig.desktop({ ...options, workspace: { models: [model], ...options.workspace } });
}

const field = (page: Page) => page.locator('#message');
const assistantRows = (page: Page) => page.getByRole('article', { name: 'Assistant response' });

// The "started" event of a send: the user row and the streaming assistant row.
function started(fake: Fake, ids: { conversationId: string; text: string }) {
  const base = { model: null, status: 'complete', errorMessage: null, inputTokens: null, outputTokens: null, blocks: null, conversationId: ids.conversationId };
  fake.channelOf('send_message').send({
    type: 'started',
    userMessage: { ...base, id: 'u-new', role: 'user', content: ids.text },
    assistantMessage: { ...base, id: 'a-new', role: 'assistant', content: '', model: 'm1', status: 'streaming' },
  });
}

describe('sending and streaming', () => {
  it('creates a conversation, streams the reply with its deltas coalesced and ends with the usage line', async () => {
    const app = await open({ setup: (fake) => fake.hold('send_message') });
    const { page, fake, calls } = app;
    await page.getByText('Your model is ready when you are.').waitFor();
    expect(await page.locator('.composer-hint').textContent()).toBe('Enter to send · Shift + Enter for a new line · / for skills');
    await field(page).fill('Hello');
    await field(page).press('Enter');
    await until('the send', async () => (await calls('send_message')).length === 1);
    const created = await calls('create_conversation');
    expect(created.map((call) => call.args)).toEqual([{ projectId: null }]);
    const conversationId = await fake((fake) => fake.state.conversations[0]!.id);
    const sent = (await calls('send_message'))[0]!.args;
    expect(sent).toEqual({ conversationId, text: 'Hello', model: 'm1', onEvent: { $channel: expect.any(Number) } });
    // The draft stays until the reply has started.
    expect(await field(page).inputValue()).toBe('Hello');

    await fake(started, { conversationId, text: 'Hello' });
    await page.getByRole('article', { name: 'Your message' }).getByText('Hello').waitFor();
    expect(await field(page).inputValue()).toBe('');
    await page.getByRole('status').filter({ hasText: 'Responding…' }).waitFor();
    await page.getByText('Thinking…').waitFor();
    await page.getByRole('button', { name: 'Stop response' }).waitFor();
    expect(await page.locator('.composer-hint').textContent()).toBe('Your model is responding. Stop at any time.');
    expect(await field(page).isDisabled()).toBe(true);

    // Every text the reply shows on the way, to see that deltas sent together land together.
    await page.evaluate(() => {
      const seen: string[] = [];
      (window as unknown as { __seen: string[] }).__seen = seen;
      new MutationObserver(() => {
        const text = document.querySelector('[aria-label="Assistant response"] .message-content')?.textContent ?? '';
        if (seen.at(-1) !== text) seen.push(text);
      }).observe(document.body, { subtree: true, childList: true, characterData: true });
    });
    await fake((fake) => {
      const channel = fake.channelOf('send_message');
      for (const text of ['Hel', 'lo **wor', 'ld**']) channel.send({ type: 'delta', text });
    });
    await assistantRows(page).locator('strong', { hasText: 'world' }).waitFor();
    const seen = await page.evaluate(() => (window as unknown as { __seen: string[] }).__seen);
    expect(seen.filter((text) => text !== 'Thinking…')).toEqual(['Hello world']);

    await fake(
      (fake, { conversationId }: { conversationId: string }) => {
        const base = { conversationId, errorMessage: null, blocks: null };
        const stored = [
          { ...base, id: 'u-new', role: 'user', content: 'Hello', model: null, status: 'complete', inputTokens: null, outputTokens: null },
          { ...base, id: 'a-new', role: 'assistant', content: 'Hello **world**', model: 'm1', status: 'complete', inputTokens: 12, outputTokens: 34 },
        ];
        fake.state.messages = { [conversationId]: stored };
        fake.release('send_message', stored[1]);
      },
      { conversationId },
    );
    await page.getByText('12 input · 34 output tokens').waitFor();
    expect(await page.getByText('Responding…').count()).toBe(0);
    expect(await page.getByRole('button', { name: 'Stop response' }).count()).toBe(0);
    // The stored rows were loaded again, and the workspace after them.
    const after = (await calls()).map((call) => call.cmd);
    const sendAt = after.indexOf('send_message');
    expect(after.slice(sendAt)).toEqual(expect.arrayContaining(['list_messages', 'workspace_snapshot']));
    expect(after.lastIndexOf('list_messages')).toBeGreaterThan(sendAt);
    await app.screenshot('chat-streamed');
  });

  it('stops the reply; the stored row says why', async () => {
    const { page, fake, calls } = await open({ workspace: { conversations: [notes] }, setup: (fake) => fake.hold('send_message') });
    await field(page).fill('Write a long story');
    await page.getByRole('button', { name: 'Send message' }).click();
    await until('the send', async () => (await calls('send_message')).length === 1);
    await fake(started, { conversationId: 'c-notes', text: 'Write a long story' });
    await page.getByRole('button', { name: 'Stop response' }).click();
    await until('the stop', async () => (await calls('cancel_response')).length === 1);
    expect((await calls('cancel_response'))[0]!.args).toEqual({ conversationId: 'c-notes' });
    await fake(
      (fake, rows: Message[]) => {
        fake.state.messages = { 'c-notes': rows };
        fake.release('send_message', rows[1]);
      },
      [
        row('u-new', 'user', 'Write a long story'),
        row('a-new', 'assistant', 'Once upon a time', { status: 'cancelled', errorMessage: 'Response stopped. You can send a follow-up to continue.' }),
      ],
    );
    const line = page.getByRole('status').filter({ hasText: 'Response stopped. You can send a follow-up to continue.' });
    await line.waitFor();
    expect(await page.getByRole('alert').count()).toBe(0);
    await page.getByRole('button', { name: 'Send message' }).waitFor();
  });

  it('a send refused before the reply started shows the text and keeps the draft', async () => {
    const { page, fake, calls } = await open({ setup: (fake) => fake.hold('send_message') });
    await field(page).fill('Hello there');
    await field(page).press('Enter');
    await until('the send', async () => (await calls('send_message')).length === 1);
    await fake((fake) => fake.fail('send_message', 'Choose an available model. Refresh the models in Settings if needed.'));
    const alert = page.getByRole('alert').filter({ hasText: 'Choose an available model. Refresh the models in Settings if needed.' });
    await alert.waitFor();
    expect(await field(page).inputValue()).toBe('Hello there');
    await alert.getByRole('button', { name: 'Dismiss chat error' }).click();
    await alert.waitFor({ state: 'detached' });
    // The welcome screen stays: the conversation holds no rows.
    await page.locator('.welcome h1').waitFor();
  });

  it('does not send when the conversation cannot be created; the draft stays', async () => {
    const { page, calls } = await open({
      setup: (fake) => fake.reject('create_conversation', 'The local database could not complete this operation. Please retry.'),
    });
    await field(page).fill('Keep me');
    await field(page).press('Enter');
    await page.getByRole('alert').filter({ hasText: 'The local database could not complete this operation. Please retry.' }).waitFor();
    expect(await calls('send_message')).toEqual([]);
    expect(await field(page).inputValue()).toBe('Keep me');
  });

  it('a reply that streams in one conversation locks every composer; Stop stops that reply', async () => {
    const { page, fake, calls } = await open({ workspace: { conversations: [notes, other] }, setup: (fake) => fake.hold('send_message') });
    await page.getByRole('button', { name: 'Notes', exact: true }).click();
    await field(page).fill('First');
    await field(page).press('Enter');
    await until('the send', async () => (await calls('send_message')).length === 1);
    await fake(started, { conversationId: 'c-notes', text: 'First' });
    await page.getByRole('button', { name: 'Other', exact: true }).click();
    await page.locator('.welcome h1').waitFor();
    expect(await field(page).isDisabled()).toBe(true);
    await page.getByRole('button', { name: 'Stop response' }).click();
    await until('the stop', async () => (await calls('cancel_response')).length === 1);
    expect((await calls('cancel_response'))[0]!.args).toEqual({ conversationId: 'c-notes' });
    expect(await calls('send_message')).toHaveLength(1);
    // Back in the streaming conversation, its rows are kept, not reloaded.
    const loads = (await calls('list_messages')).length;
    await page.getByRole('button', { name: 'Notes', exact: true }).click();
    await page.getByRole('article', { name: 'Your message' }).getByText('First').waitFor();
    expect((await calls('list_messages')).length).toBe(loads);
    await fake((fake) =>
      fake.release('send_message', {
        id: 'a-new',
        conversationId: 'c-notes',
        role: 'assistant',
        content: '',
        model: 'm1',
        status: 'cancelled',
        errorMessage: 'Response stopped. You can send a follow-up to continue.',
        inputTokens: null,
        outputTokens: null,
        blocks: null,
      }),
    );
    await page.getByRole('button', { name: 'Send message' }).waitFor();
  });
});

describe('the conversation body', () => {
  it('keeps a draft per conversation, and one for no conversation', async () => {
    const { page } = await open({ workspace: { conversations: [notes, other] } });
    await page.getByRole('button', { name: 'Notes', exact: true }).click();
    await field(page).fill('draft for notes');
    await page.getByRole('button', { name: 'Other', exact: true }).click();
    expect(await field(page).inputValue()).toBe('');
    await field(page).fill('draft for other');
    await page.getByRole('button', { name: 'Notes', exact: true }).click();
    expect(await field(page).inputValue()).toBe('draft for notes');
    await page.getByRole('button', { name: 'Other', exact: true }).click();
    expect(await field(page).inputValue()).toBe('draft for other');
    expect(await page.getByRole('button', { name: 'Send message' }).isEnabled()).toBe(true);
    await field(page).fill('   \n  ');
    expect(await page.getByRole('button', { name: 'Send message' }).isDisabled()).toBe(true);
    expect(await field(page).getAttribute('maxlength')).toBe('32000');
  });

  it('shows the rows of a conversation that holds any, the welcome screen for an empty one', async () => {
    const { page, calls } = await open({
      workspace: { conversations: [other, notes] },
      setup: storeRows,
      data: { 'c-notes': [row('u1', 'user', 'Earlier question'), row('a1', 'assistant', 'Earlier answer')] },
    });
    await page.getByRole('button', { name: 'Notes', exact: true }).click();
    await page.getByRole('region', { name: 'Messages' }).getByText('Earlier answer').waitFor();
    expect(await page.locator('.welcome').count()).toBe(0);
    await page.getByRole('button', { name: 'Other', exact: true }).click();
    await page.locator('.welcome h1').waitFor();
    expect(await page.getByRole('region', { name: 'Messages' }).count()).toBe(0);
    expect((await calls('list_messages')).map((call) => call.args.conversationId)).toEqual(expect.arrayContaining(['c-notes', 'c-other']));
  });

  it('says it is loading while the first rows of a conversation load', async () => {
    const { page, fake } = await open({ workspace: { conversations: [notes] }, setup: (fake) => fake.hold('list_messages') });
    await page.getByRole('status').filter({ hasText: 'Loading conversation…' }).waitFor();
    await fake((fake) =>
      fake.release('list_messages', [
        {
          id: 'u1',
          conversationId: 'c-notes',
          role: 'user',
          content: 'Loaded',
          model: null,
          status: 'complete',
          errorMessage: null,
          inputTokens: null,
          outputTokens: null,
          blocks: null,
        },
      ]),
    );
    await page.getByRole('article', { name: 'Your message' }).getByText('Loaded').waitFor();
    expect(await page.getByText('Loading conversation…').count()).toBe(0);
  });

  it('shows the project the agent works in and the project name in the greeting-free footer', async () => {
    const web = { ...conversation('Web work', 'p-web'), id: 'c-web' };
    const { page } = await open({ workspace: { conversations: [web], projects } });
    const scope = page.locator('.agent-scope');
    await scope.getByText('web').waitFor();
    expect(await scope.getAttribute('title')).toBe('Reads, edits, and runs commands in /home/ada/src/web');
  });

  it('without models: "No models available", a disabled composer and no hint', async () => {
    const { page } = await open({ workspace: { models: [] } });
    await page.getByText('No models available').waitFor();
    expect(await field(page).isDisabled()).toBe(true);
    expect(await page.locator('.composer-hint').count()).toBe(0);
    expect(await page.getByText('Your model is ready when you are.').count()).toBe(0);
  });

  it('picks the model for the next message', async () => {
    const { page, calls } = await open({
      workspace: { models: [model, { id: 'm2', display_name: 'Model Two' }], conversations: [notes] },
      setup: (fake) => fake.hold('send_message'),
    });
    const picker = page.getByRole('combobox', { name: 'Model' });
    expect(await picker.inputValue()).toBe('m1');
    await picker.selectOption('m2');
    await field(page).fill('Hi');
    await field(page).press('Enter');
    await until('the send', async () => (await calls('send_message')).length === 1);
    expect((await calls('send_message'))[0]!.args.model).toBe('m2');
  });

  it('opens the settings from the welcome screen', async () => {
    const { page } = await open();
    await page.getByRole('button', { name: 'Make yourself at home' }).click();
    await page.getByRole('dialog', { name: 'Make it yours' }).waitFor();
  });
});

describe('skills in the composer', () => {
  it('suggests skills for "/" and a name prefix; Tab takes the first', async () => {
    const skills = [
      skill('fix-the-tests', 'Run the tests and fix what fails.', true),
      skill('fix-types', 'Make the type checker happy.'),
      skill('plain-english', 'Short, clear answers.', true),
    ];
    const app = await open({ workspace: { skills } });
    const { page } = app;
    await page.getByRole('button', { name: 'Always on: fix-the-tests, plain-english' }).waitFor();
    const list = page.getByRole('list', { name: 'Matching skills. Press Tab to use the first.' });
    await field(page).fill('/fi');
    await list.waitFor();
    expect(await list.getByRole('button').allTextContents()).toEqual([
      '/fix-the-testsRun the tests and fix what fails.',
      '/fix-typesMake the type checker happy.',
    ]);
    await app.screenshot('chat-skills');
    await field(page).press('Tab');
    expect(await field(page).inputValue()).toBe('/fix-the-tests ');
    await list.waitFor({ state: 'detached' });
    for (const draft of ['/FI', '/fi now']) {
      await field(page).fill(draft);
      expect(await list.count()).toBe(0);
    }
    await field(page).fill('/');
    expect(await list.getByRole('button').count()).toBe(3);
    await list.getByRole('button', { name: /plain-english/ }).click();
    expect(await field(page).inputValue()).toBe('/plain-english ');
    await page.getByRole('button', { name: 'Always on: fix-the-tests, plain-english' }).click();
    await page.getByRole('heading', { name: 'Skills' }).first().waitFor();
  });

  it('shows at most six suggestions', async () => {
    const skills = ['a1', 'a2', 'a3', 'a4', 'a5', 'a6', 'a7'].map((name) => skill(name, `Skill ${name}`));
    const { page } = await open({ workspace: { skills } });
    await field(page).fill('/a');
    const list = page.getByRole('list', { name: 'Matching skills. Press Tab to use the first.' });
    await list.waitFor();
    expect(await list.getByRole('button').count()).toBe(6);
  });
});

describe('scrolling a long conversation', () => {
  // Rows far taller than any guess: each step up a frame moves the view up, whatever the rows
  // drawn on the way turn out to measure, and the start is reached.
  it('moves up by every step of a scroll, and the rows drawn on the way keep their place', async () => {
    const tall = (index: number) => `${index}: ${'A line of a long answer.\n\n'.repeat(1 + (index % 7) * 6)}`;
    const rows = Array.from({ length: 120 }, (_, index) =>
      row(`r${index}`, index % 2 === 0 ? 'user' : 'assistant', index % 2 === 0 ? `${index}: a question` : tall(index)),
    );
    const { page } = await open({ workspace: { conversations: [notes] }, setup: storeRows, data: { 'c-notes': rows } });
    const list = page.getByRole('region', { name: 'Messages' });
    await list.getByText(/^119: /).waitFor();
    const steps = await list.evaluate(async (element) => {
      const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
      const moves: number[] = [];
      for (let step = 0; step < 2000 && element.scrollTop > 0; step += 1) {
        const before = element.scrollTop;
        element.scrollTop = Math.max(0, before - 300);
        await frame();
        await frame();
        moves.push(before - element.scrollTop);
      }
      return moves;
    });
    // Every step moved up (a row measured above only adds to where the view stands).
    expect(steps.every((moved) => moved > 0)).toBe(true);
    await list.getByText('0: a question').waitFor();
  });
});

describe('following the end of the list', () => {
  it('stops following when scrolled up, and "Latest response" goes back to the end', async () => {
    const long = 'A paragraph that takes a few lines to read. '.repeat(12);
    const rows = Array.from({ length: 60 }, (_, index) => row(`r${index}`, index % 2 === 0 ? 'user' : 'assistant', `${index}: ${long}`));
    const app = await open({ workspace: { conversations: [notes] }, setup: storeRows, data: { 'c-notes': rows } });
    const { page } = app;
    const list = page.getByRole('region', { name: 'Messages' });
    await list.getByText(/^59: /).waitFor();
    const distance = () => list.evaluate((element) => element.scrollHeight - element.scrollTop - element.clientHeight);
    await until('the end', async () => (await distance()) < 2);
    // Only the rows in view and a few either side are drawn.
    expect(await page.locator('.virtual-message').count()).toBeLessThan(15);
    await list.hover();
    await page.mouse.wheel(0, -2000);
    const jump = page.getByRole('button', { name: 'Latest response' });
    await jump.waitFor();
    await app.screenshot('chat-latest-response');
    await jump.click();
    await jump.waitFor({ state: 'detached' });
    await until('the end again', async () => (await distance()) < 2);
    await list.getByText(/^59: /).waitFor();
    // The threshold is 100 px from the end.
    const scrollTo = (fromEnd: number) =>
      list.evaluate((element, fromEnd) => {
        element.scrollTop = element.scrollHeight - element.clientHeight - fromEnd;
      }, fromEnd);
    await scrollTo(100);
    await jump.waitFor();
    await scrollTo(99);
    await jump.waitFor({ state: 'detached' });
  });

  it('keeps following while a question takes room below the list', async () => {
    const long = 'A paragraph that takes a few lines to read. '.repeat(12);
    const rows = Array.from({ length: 60 }, (_, index) => row(`r${index}`, index % 2 === 0 ? 'user' : 'assistant', `${index}: ${long}`));
    const app = await open({
      workspace: { conversations: [notes] },
      setup: (fake, data) => {
        fake.state.messages = data;
        fake.hold('send_message');
      },
      data: { 'c-notes': rows },
    });
    const { page, fake, calls } = app;
    const list = page.getByRole('region', { name: 'Messages' });
    await list.getByText(/^59: /).waitFor();
    const distance = () => list.evaluate((element) => element.scrollHeight - element.scrollTop - element.clientHeight);
    await field(page).fill('Run the tests');
    await field(page).press('Enter');
    await until('the send', async () => (await calls('send_message')).length === 1);
    await fake(started, { conversationId: 'c-notes', text: 'Run the tests' });
    await fake((fake) => fake.channelOf('send_message').send({ type: 'delta', text: 'Running them now.' }));
    await list.getByText('Running them now.').waitFor();
    await fake((fake, request) => fake.channelOf('send_message').send({ type: 'permission', request }), commandRequest('p1', 'npm test'));
    await page.getByRole('alertdialog', { name: 'Run a command' }).waitFor();
    await until('the end under the question', async () => (await distance()) < 2);
    await fake((fake) => fake.channelOf('send_message').send({ type: 'delta', text: ' Still going.' }));
    await list.getByText('Running them now. Still going.').waitFor();
    await until('the end after more text', async () => (await distance()) < 2);
    expect(await page.getByRole('button', { name: 'Latest response' }).count()).toBe(0);
  });
});

describe('a reply that asks first', () => {
  it('shows the question above the composer of its own conversation only', async () => {
    const { page, fake, calls } = await open({ workspace: { conversations: [notes, other] }, setup: (fake) => fake.hold('send_message') });
    await page.getByRole('button', { name: 'Notes', exact: true }).click();
    await field(page).fill('Run the tests');
    await field(page).press('Enter');
    await until('the send', async () => (await calls('send_message')).length === 1);
    await fake(started, { conversationId: 'c-notes', text: 'Run the tests' });
    await fake((fake, request) => fake.channelOf('send_message').send({ type: 'permission', request }), commandRequest('p1', 'npm test'));
    const card = page.getByRole('alertdialog', { name: 'Run a command' });
    await card.waitFor();
    await page.getByRole('button', { name: 'Other', exact: true }).click();
    await card.waitFor({ state: 'detached' });
    await page.getByRole('button', { name: 'Notes', exact: true }).click();
    await card.waitFor();
    await until('the focus on the card', async () => (await page.evaluate(() => document.activeElement?.getAttribute('role'))) === 'alertdialog');
  });
});

describe('the view in each theme', () => {
  const conversationRows = [
    row('u1', 'user', 'The login test fails on CI. Can you find out why?'),
    row('a1', 'assistant', '', {
      blocks: [
        { type: 'text', text: 'Let me look at the test and the session code first.' },
        { type: 'tool_use', id: 't1', name: 'read_file', input: { path: 'src/session.ts' } },
        { type: 'tool_use', id: 't2', name: 'run_command', input: { command: 'npm test -- login' } },
      ],
    }),
    row('r1', 'tool', '', {
      blocks: [
        { type: 'tool_result', tool_use_id: 't1', content: 'export const ttl = 60;', is_error: false },
        { type: 'tool_result', tool_use_id: 't2', content: '1 failing', is_error: true },
      ],
    }),
    row(
      'a2',
      'assistant',
      'The session expires after **60 seconds**, but the CI run takes longer:\n\n```ts\nexport const ttl = 60 * 60; // one hour\n```\n\nWith that change the test passes.',
      { inputTokens: 5210, outputTokens: 184 },
    ),
  ];

  it.each(['rose-pine', 'rose-pine-moon', 'rose-pine-dawn'])('%s', async (theme) => {
    const app = await open({
      workspace: { theme, conversations: [other, notes], skills: [skill('plain-english', 'Short, clear answers.', true)] },
      setup: storeRows,
      data: { 'c-notes': conversationRows },
    });
    const { page } = app;
    await until('the theme', async () => (await page.evaluate(() => document.documentElement.className)) === theme);
    await page.getByRole('button', { name: 'Other', exact: true }).click();
    await page.locator('.welcome h1').waitFor();
    await page.waitForTimeout(200);
    await app.screenshot(`chat-welcome-${theme}`);
    await page.getByRole('button', { name: 'Notes', exact: true }).click();
    await until('the code', async () => (await page.locator('.highlighted-code').count()) === 1);
    await app.screenshot(`chat-conversation-${theme}`);
    await page.setViewportSize({ width: 600, height: 800 });
    await page.waitForTimeout(200);
    await app.screenshot(`chat-narrow-${theme}`);
  });
});
