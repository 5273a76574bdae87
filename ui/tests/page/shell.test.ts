// The shell in the desktop application, over the fake backend.
import { describe, expect, it } from 'vitest';
import { pageRig, until, type OpenOptions } from './support/app';
import { conversation, projects } from './support/fixtures';

const rig = pageRig();

const open = (options: OpenOptions = {}) => rig.desktop(options);

describe('start-up', () => {
  it('sends its commands in order and listens for workspace changes', async () => {
    const { page, calls } = await open({ workspace: { conversations: [conversation('Notes')] } });
    await until('the subscription', async () => (await calls('plugin:event|listen')).length === 1);
    // The conversation view loads the active conversation's rows once the snapshot names it.
    await until('the rows', async () => (await calls('list_messages')).length === 1);
    expect((await calls('list_messages'))[0]!.args).toEqual({ conversationId: 'c-notes' });
    const sent = (await calls()).map((call) => call.cmd).filter((cmd) => cmd !== 'list_messages');
    expect(sent).toEqual([
      'plugin:updater|check',
      'workspace_snapshot',
      'list_models',
      'list_skills',
      'terminal_close_all',
      'cancel_all_responses',
      'plugin:event|listen',
    ]);
    expect((await calls('plugin:event|listen'))[0]!.args).toMatchObject({ event: 'workspace-changed', target: { kind: 'Any' } });
    await expectText(page.getByRole('contentinfo'), 'Lumavell 0.3.0');
    expect(await page.getByText('Preview mode').count()).toBe(0);
  });

  it('applies the stored theme from the snapshot', async () => {
    const { page } = await open({ workspace: { theme: 'rose-pine-moon' } });
    await until('the theme', async () => (await page.evaluate(() => document.documentElement.className)) === 'rose-pine-moon');
    const background = await page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue('--background').trim());
    expect(background).toBe('#232136');
  });

  it('shows a failed snapshot with Retry, and the storage as unavailable', async () => {
    const { page, fake, calls } = await open({
      setup: (fake) => fake.reject('workspace_snapshot', 'The local database could not complete this operation. Please retry.'),
    });
    const alert = page.getByRole('alert').filter({ hasText: 'The local database could not complete this operation. Please retry.' });
    await alert.waitFor();
    await page.getByText('Storage unavailable').waitFor();
    await fake((fake) => fake.answer('workspace_snapshot', { conversations: [], projects: [], theme: 'rose-pine', schemaVersion: 6 }));
    await alert.getByRole('button', { name: 'Retry' }).click();
    await alert.waitFor({ state: 'detached' });
    expect((await calls('workspace_snapshot')).length).toBe(2);
    expect(await page.getByText('Storage unavailable').count()).toBe(0);
  });

  it.each([
    ['a string, exactly', 'string', "Stop this conversation's response before deleting it."],
    ['an error, its message', 'error', 'The host connection failed.'],
    ['a number, the fallback text', 'number', 'Something went wrong. Please try again.'],
  ])('a rejection that is %s', async (_name, kind, text) => {
    const { page, fake } = await open({ workspace: { conversations: [conversation('Notes')] } });
    await fake(
      (fake, { kind, text }: { kind: string; text: string }) => {
        if (kind === 'string') fake.reject('delete_conversation', text);
        else if (kind === 'error') fake.throwOn('delete_conversation', text);
        else fake.reject('delete_conversation', 503);
      },
      { kind, text },
    );
    await page.getByRole('button', { name: 'Options for Notes' }).click();
    await page.getByRole('menuitem', { name: 'Delete' }).click();
    await page.getByRole('alertdialog').getByRole('button', { name: 'Delete' }).click();
    await page.getByRole('alert').filter({ hasText: text }).waitFor();
    expect(await page.getByRole('alertdialog').count()).toBe(0);
    await page.getByRole('button', { name: 'Dismiss error' }).click();
    await page.getByRole('alert').filter({ hasText: text }).waitFor({ state: 'detached' });
  });
});

describe('workspace changes', () => {
  it('reloads the snapshot and the branch on "workspace-changed"', async () => {
    const notes = conversation('Notes', 'p-web');
    const { page, fake, calls } = await open({
      workspace: { conversations: [notes], projects },
      setup: (fake) =>
        fake.on('git_snapshot', () => ({ branch: 'main', head: null, changes: [], branches: ['main'], upstream: null, ahead: 0, behind: 0, remote: null })),
    });
    await page.getByText('main', { exact: true }).waitFor();
    const before = (await calls()).length;
    await fake((fake) => {
      fake.state.conversations[0].title = 'Renamed elsewhere';
      fake.emit('workspace-changed', null);
    });
    await page.getByRole('button', { name: 'Renamed elsewhere', exact: true }).waitFor();
    const after = (await calls()).slice(before).map((call) => [call.cmd, call.args]);
    expect(after).toEqual([
      ['workspace_snapshot', {}],
      ['git_snapshot', { projectId: 'p-web' }],
    ]);
    await expectText(page.getByRole('contentinfo'), 'Branch');
  });

  it('shows the toolbar title of the active conversation and renames it from there', async () => {
    const { page, calls } = await open({ workspace: { conversations: [conversation('Old name')] } });
    await page.getByRole('heading', { name: 'Old name' }).waitFor();
    await page.getByRole('button', { name: 'Rename conversation' }).click();
    const dialog = page.getByRole('dialog', { name: 'Rename conversation' });
    await dialog.getByRole('textbox', { name: 'Name' }).fill('  Release plan ');
    await dialog.getByRole('button', { name: 'Save changes' }).click();
    await dialog.waitFor({ state: 'detached' });
    await page.getByRole('heading', { name: 'Release plan' }).waitFor();
    expect((await calls('rename_conversation')).map((call) => call.args)).toEqual([{ id: 'c-old-name', title: '  Release plan ' }]);
    // The focus is back on the button that opened the dialog, a task after the dialog has gone.
    await until(
      'the focus back on the button',
      async () => (await page.evaluate(() => document.activeElement?.getAttribute('aria-label'))) === 'Rename conversation',
    );
  });
});

describe('views', () => {
  it('tabs show their views, and the files and terminal views stay once opened', async () => {
    const { page } = await open();
    const tabs = page.getByRole('group', { name: 'Workspace views' }).last();
    await tabs.getByRole('button', { name: 'Files' }).click();
    await page.getByRole('heading', { name: 'Project files' }).waitFor();
    expect(await tabs.getByRole('button', { name: 'Files' }).getAttribute('aria-pressed')).toBe('true');
    await tabs.getByRole('button', { name: 'Git' }).click();
    await page.getByRole('heading', { name: 'Git' }).waitFor();
    await tabs.getByRole('button', { name: 'Terminal' }).click();
    await page.getByRole('heading', { name: 'Terminal' }).waitFor();
    await tabs.getByRole('button', { name: 'Chat' }).click();
    await page.getByRole('heading', { name: 'New conversation' }).waitFor();
    await page.getByRole('button', { name: 'Skills' }).click();
    await page.getByRole('heading', { name: 'Skills' }).first().waitFor();
  });
});

async function expectText(locator: import('playwright-core').Locator, text: string) {
  await until(`"${text}"`, async () => ((await locator.textContent()) ?? '').includes(text));
}
