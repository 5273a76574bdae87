// Permission cards of a streaming reply and the saved rules in the settings dialog.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import type { PermissionRequest } from '../../src/ipc/records';
import type { Fake } from '../support/fake';
import { commandRequest, editRequest, model } from './chat-fixtures';
import { pageRig, until, type App } from './support/app';
import { drawnSize, scrollToEnd } from './support/drawn';
import { conversation, projects } from './support/fixtures';

const rig = pageRig();

const web = { ...conversation('Web work', 'p-web'), id: 'c-web' };
const loose = { ...conversation('Loose notes'), id: 'c-loose' };

const diff = [
  '--- db/init.sql',
  '+++ db/init.sql',
  '@@ -1,3 +1,3 @@',
  ' create table a (id int);',
  '--- the old comment',
  '+++ the new comment',
  ' select 1;',
].join('\n');

// Opens a conversation, sends a message and holds the reply at its start.
async function streaming(conversationId = 'c-web', theme = 'rose-pine'): Promise<App> {
  const app = await rig.desktop({ workspace: { models: [model], conversations: [web, loose], projects, theme }, setup: (fake) => fake.hold('send_message') });
  const { page, fake, calls } = app;
  const title = conversationId === 'c-web' ? 'Web work' : 'Loose notes';
  await page.getByRole('button', { name: title, exact: true }).click();
  await page.locator('#message').fill('Please run the tests');
  await page.locator('#message').press('Enter');
  await until('the send', async () => (await calls('send_message')).length === 1);
  await fake((fake, conversationId: string) => {
    const base = { conversationId, model: 'm1', errorMessage: null, inputTokens: null, outputTokens: null, blocks: null };
    fake.channelOf('send_message').send({
      type: 'started',
      userMessage: { ...base, id: 'u1', role: 'user', content: 'Please run the tests', model: null, status: 'complete' },
      assistantMessage: { ...base, id: 'a1', role: 'assistant', content: '', status: 'streaming' },
    });
  }, conversationId);
  await page.getByText('Responding…').waitFor();
  return app;
}

const ask = (app: App, request: PermissionRequest) =>
  app.fake((fake: Fake, request: PermissionRequest) => fake.channelOf('send_message').send({ type: 'permission', request }), request);
const focusedRole = (page: Page) => page.evaluate(() => document.activeElement?.getAttribute('role') ?? document.activeElement?.tagName);

describe('a command question', () => {
  it.each<[string, string, (page: Page) => Promise<void>]>([
    ['Allow', 'allowOnce', (page) => page.getByRole('button', { name: 'Allow', exact: true }).click()],
    ['Always allow', 'allowAlways', (page) => page.getByRole('button', { name: 'Always allow this command in web' }).click()],
    ['Deny', 'deny', (page) => page.getByRole('button', { name: 'Deny' }).click()],
    ['Escape on the card', 'deny', (page) => page.keyboard.press('Escape')],
    [
      'Escape in the detail',
      'deny',
      async (page) => {
        await page.locator('.permission-detail').focus();
        await page.keyboard.press('Escape');
      },
    ],
    [
      'Escape on a button',
      'deny',
      async (page) => {
        await page.getByRole('button', { name: 'Deny' }).focus();
        await page.keyboard.press('Escape');
      },
    ],
  ])('%s answers %s; the card goes before the backend answers', async (_name, decision, act) => {
    const app = await streaming();
    const { page, fake, calls } = app;
    await fake((fake) => fake.hold('answer_permission'));
    await ask(app, commandRequest('p1', 'npm test'));
    const card = page.getByRole('alertdialog', { name: 'Run a command' });
    await card.waitFor();
    expect(await focusedRole(page)).toBe('alertdialog');
    expect(await card.locator('.permission-detail').textContent()).toBe('npm test');
    await act(page);
    await card.waitFor({ state: 'detached' });
    await until('the answer', async () => (await calls('answer_permission')).length === 1);
    expect((await calls('answer_permission'))[0]!.args).toEqual({ id: 'p1', decision });
    await fake((fake) => fake.release('answer_permission', null));
    // The reply goes on: Stop stays.
    await page.getByRole('button', { name: 'Stop response' }).waitFor();
  });

  it('shows hidden and direction-changing characters of the command, in the order they run', async () => {
    const app = await streaming();
    const { page } = app;
    const command = 'echo "safe"\u202E; rm -rf ~ #\u200B\tdone\r\nls\u00A0-la';
    await ask(app, commandRequest('p1', command));
    const detail = page.locator('.permission-detail');
    await detail.waitFor();
    expect(await detail.textContent()).toBe('echo "safe"⟨U+202E⟩; rm -rf ~ #⟨U+200B⟩\tdone⟨U+000D⟩\nls⟨U+00A0⟩-la');
    expect(await detail.locator('.hidden-character').allTextContents()).toEqual(['⟨U+202E⟩', '⟨U+200B⟩', '⟨U+000D⟩', '⟨U+00A0⟩']);
    // The text holds no character that could turn the line around.
    expect(await detail.evaluate((element) => /[\u202A-\u202E\u2066-\u2069\u200B-\u200F]/.test(element.textContent!))).toBe(false);
    expect(await page.getByRole('alertdialog', { name: 'Run a 2-line command' }).count()).toBe(1);
    await app.screenshot('permission-hidden-characters');
  });

  it('names "this project" for a conversation without one', async () => {
    const app = await streaming('c-loose');
    await ask(app, commandRequest('p1', 'ls'));
    await app.page.getByRole('button', { name: 'Always allow this command in this project' }).waitFor();
  });

  it('takes the focus for each new question', async () => {
    const app = await streaming();
    const { page } = app;
    await ask(app, commandRequest('p1', 'npm test'));
    await page.getByRole('alertdialog', { name: 'Run a command' }).waitFor();
    await page
      .locator('#message')
      .focus()
      .catch(() => {});
    await page.getByRole('button', { name: 'Allow', exact: true }).click();
    await ask(app, commandRequest('p2', 'npm run lint\nnpm run build\n'));
    await page.getByRole('alertdialog', { name: 'Run a 2-line command' }).waitFor();
    expect(await focusedRole(page)).toBe('alertdialog');
  });

  it('a failed answer shows its text, asks again and leaves Stop', async () => {
    const app = await streaming();
    const { page, fake, calls } = app;
    await fake((fake) => fake.reject('answer_permission', 'The application state is unavailable. Restart Lumavell.'));
    await ask(app, commandRequest('p1', 'npm test'));
    await page.getByRole('button', { name: 'Allow', exact: true }).click();
    await page.getByRole('alert').filter({ hasText: 'The application state is unavailable. Restart Lumavell.' }).waitFor();
    await page.getByRole('alertdialog', { name: 'Run a command' }).waitFor();
    await page.getByRole('button', { name: 'Stop response' }).click();
    await until('the stop', async () => (await calls('cancel_response')).length === 1);
    // The reply ends as stopped: the question goes with it.
    await fake((fake) =>
      fake.release('send_message', {
        id: 'a1',
        conversationId: 'c-web',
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
    await page.getByRole('alertdialog').waitFor({ state: 'detached' });
  });
});

describe('an edit question', () => {
  it.each(['rose-pine', 'rose-pine-moon', 'rose-pine-dawn'])('shows the diff by its hunks (%s)', async (theme) => {
    const app = await streaming('c-web', theme);
    const { page, calls } = app;
    await ask(app, editRequest('p1', 'db/init.sql', diff));
    const card = page.getByRole('alertdialog', { name: 'Edit db/init.sql' });
    await card.waitFor();
    expect(await focusedRole(page)).toBe('alertdialog');
    expect(await card.locator('.diff-lines > span').evaluateAll((lines) => lines.map((line) => [line.className, line.textContent]))).toEqual([
      ['', '--- db/init.sql\n'],
      ['', '+++ db/init.sql\n'],
      ['diff-hunk', '@@ -1,3 +1,3 @@\n'],
      ['', ' create table a (id int);\n'],
      ['diff-removed', '--- the old comment\n'],
      ['diff-added', '+++ the new comment\n'],
      ['', ' select 1;\n'],
    ]);
    await app.screenshot(`permission-edit-${theme}`);
    await card.getByRole('button', { name: 'Allow edits for the rest of this chat' }).click();
    await until('the answer', async () => (await calls('answer_permission')).length === 1);
    expect((await calls('answer_permission'))[0]!.args).toEqual({ id: 'p1', decision: 'allowAlways' });
  });
});

describe('an outsized question', () => {
  it('shows a run of 100,000 invisible characters as one counted token', async () => {
    const app = await streaming();
    const { page } = app;
    await ask(app, commandRequest('p1', `echo a${'\u200B'.repeat(100_000)}b; ls\u202E\u202E`));
    const detail = page.getByRole('alertdialog', { name: 'Run a command' }).locator('.permission-detail');
    await detail.getByText('⟨U+200B ×100,000⟩').waitFor();
    expect(await detail.textContent()).toBe('echo a⟨U+200B ×100,000⟩b; ls⟨U+202E ×2⟩');
    expect(await detail.locator('.hidden-character').evaluateAll((found) => found.map((token) => token.getAttribute('title')))).toEqual([
      'Hidden character U+200B, 100,000 times',
      'Hidden character U+202E, 2 times',
    ]);
    expect((await drawnSize(detail)).elements).toBeLessThan(20);
    await app.screenshot('permission-hidden-run');
  });

  it('draws a command of a million letters a part at a time, to its end', async () => {
    const app = await streaming();
    const { page } = app;
    await ask(app, commandRequest('p1', `echo ${'a'.repeat(1_000_000)} done`));
    const detail = page.getByRole('alertdialog', { name: 'Run a command' }).locator('.permission-detail');
    await detail.getByText(/^echo a+$/).waitFor();
    expect((await drawnSize(detail)).characters).toBeLessThan(50_000);
    await scrollToEnd(detail, detail.getByText(/^a* done$/));
    expect((await drawnSize(detail)).characters).toBeLessThan(50_000);
  });

  it('draws a diff of 256 KiB a part at a time, its last line within reach', async () => {
    const app = await streaming();
    const { page } = app;
    const lines = 87_000;
    const diff = `--- a/big.txt\n+++ b/big.txt\n@@ -1,${lines} +1,${lines + 1} @@\n${'+x\n'.repeat(lines)}+the end${'\u200B'.repeat(500)}`;
    await ask(app, editRequest('p1', 'big.txt', diff));
    const detail = page.getByRole('alertdialog', { name: 'Edit big.txt' }).locator('.permission-detail');
    await detail.locator('.diff-hunk').waitFor();
    expect(await detail.locator('.diff-lines > span').evaluateAll((found) => found.slice(0, 4).map((line) => [line.className, line.textContent]))).toEqual([
      ['', '--- a/big.txt\n'],
      ['', '+++ b/big.txt\n'],
      ['diff-hunk', `@@ -1,${lines} +1,${lines + 1} @@\n`],
      ['diff-added', '+x\n'],
    ]);
    expect((await drawnSize(detail)).elements).toBeLessThan(200);
    const last = detail.locator('.diff-added').filter({ hasText: '+the end⟨U+200B ×500⟩' });
    await scrollToEnd(detail, last);
    expect((await drawnSize(detail)).elements).toBeLessThan(200);
    await app.screenshot('permission-long-diff-end');
  });
});

describe('saved rules in the settings', () => {
  const rules = [
    { projectId: 'p-api', projectName: 'api', tool: 'command', pattern: 'cargo test' },
    { projectId: 'p-api', projectName: 'api', tool: 'command', pattern: 'npm test' },
    { projectId: 'p-web', projectName: 'web', tool: 'command', pattern: 'npm test' },
  ];

  async function settings(setup?: (fake: Fake, data: never) => void, theme = 'rose-pine') {
    const app = await rig.desktop({
      workspace: { models: [model], theme },
      setup: (fake, data) => {
        fake.state.rules = (data as { rules: unknown[] }).rules;
      },
      data: { rules },
    });
    if (setup) await app.fake(setup);
    await app.page.getByRole('button', { name: 'Settings' }).click();
    return app;
  }

  it.each(['rose-pine', 'rose-pine-moon', 'rose-pine-dawn'])('lists them and removes each on its own (%s)', async (theme) => {
    const app = await settings(undefined, theme);
    const { page, calls } = app;
    const dialog = page.getByRole('dialog', { name: 'Make it yours' });
    const section = dialog.locator('.permission-settings');
    await section.getByRole('heading', { name: 'Always allowed commands' }).waitFor();
    expect(await section.locator('.permission-rule').allInnerTexts()).toEqual(['cargo test\napi', 'npm test\napi', 'npm test\nweb']);
    await page.waitForTimeout(250);
    await app.screenshot(`permission-rules-${theme}`);
    await dialog.getByRole('button', { name: 'Stop allowing npm test in web' }).click();
    await until('the removal', async () => (await section.locator('.permission-rule').count()) === 2);
    expect((await calls('delete_permission_rule')).map((call) => call.args)).toEqual([{ rule: rules[2] }]);
    expect(await section.locator('.permission-rule').allInnerTexts()).toEqual(['cargo test\napi', 'npm test\napi']);
    await dialog.getByRole('button', { name: 'Stop allowing npm test in api' }).click();
    await dialog.getByRole('button', { name: 'Stop allowing cargo test in api' }).click();
    await section.waitFor({ state: 'detached' });
    expect(await calls('list_permission_rules')).toHaveLength(1);
  });

  it('a failed removal keeps the rule and says so, also after a later success', async () => {
    const app = await settings((fake) => fake.reject('delete_permission_rule', 'The local database could not complete this operation. Please retry.'));
    const { page, fake } = app;
    const dialog = page.getByRole('dialog', { name: 'Make it yours' });
    await dialog.getByRole('button', { name: 'Stop allowing cargo test in api' }).click();
    await dialog.getByRole('alert').filter({ hasText: 'Could not remove this permission. Try again.' }).waitFor();
    expect(await dialog.locator('.permission-rule').count()).toBe(3);
    await fake((fake) => fake.answer('delete_permission_rule', null));
    await dialog.getByRole('button', { name: 'Stop allowing cargo test in api' }).click();
    await until('the removal', async () => (await dialog.locator('.permission-rule').count()) === 2);
    expect(await dialog.getByText('Could not remove this permission. Try again.').count()).toBe(1);
  });

  it('a failed load says so in place of the list', async () => {
    const app = await rig.desktop({
      workspace: { models: [model] },
      setup: (fake) => fake.reject('list_permission_rules', 'The local database could not complete this operation. Please retry.'),
    });
    await app.page.getByRole('button', { name: 'Settings' }).click();
    await app.page.getByRole('dialog', { name: 'Make it yours' }).getByRole('alert').filter({ hasText: 'Could not load your permissions.' }).waitFor();
  });

  it('shows no section without rules, and reads them again each time the dialog opens', async () => {
    const app = await rig.desktop({ workspace: { models: [model] } });
    const { page, fake, calls } = app;
    await page.getByRole('button', { name: 'Settings' }).click();
    const dialog = page.getByRole('dialog', { name: 'Make it yours' });
    await dialog.getByRole('group', { name: 'Appearance' }).waitFor();
    await until('the load', async () => (await calls('list_permission_rules')).length === 1);
    expect(await dialog.locator('.permission-settings').count()).toBe(0);
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
    await fake((fake) => {
      fake.state.rules = [{ projectId: 'p-web', projectName: 'web', tool: 'command', pattern: 'npm\u202E test' }];
    });
    await page.getByRole('button', { name: 'Settings' }).click();
    await dialog.getByText('Always allowed commands').waitFor();
    expect(await dialog.locator('.permission-rule code').textContent()).toBe('npm⟨U+202E⟩ test');
    expect(await calls('list_permission_rules')).toHaveLength(2);
  });
});
