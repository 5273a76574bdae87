// The conversation sidebar over the fake backend.
import { describe, expect, it } from 'vitest';
import { pageRig, until, type App, type OpenOptions } from './support/app';
import { conversation, projects } from './support/fixtures';

const rig = pageRig();

const open = (options: OpenOptions = {}) => rig.desktop(options);

// Group labels and their row titles, as shown.
async function groups(page: App['page']): Promise<[string, string[]][]> {
  return page.evaluate(() =>
    [...document.querySelectorAll('.conversation-group')].map((group) => [
      group.getAttribute('aria-label') ?? '',
      [...group.querySelectorAll('.conversation-item')].filter((item) => item.checkVisibility()).map((item) => item.textContent ?? ''),
    ]),
  );
}

describe('sidebar', () => {
  it.each([
    ['an empty workspace', {}, 'Add a project folder to keep its chats together.'],
    ['projects without chats', { projects }, 'No chats'],
  ])('%s', async (_name, workspace, text) => {
    const { page } = await open({ workspace });
    await page.getByRole('navigation', { name: 'Conversations' }).getByText(text).first().waitFor();
  });

  it('groups pinned first, then projects in order, then other chats; five rows until "Show more"', async () => {
    const web = Array.from({ length: 7 }, (_, index) => conversation(`Web ${index + 1}`, 'p-web'));
    const conversations = [
      ...web,
      conversation('API design', 'p-api'),
      conversation('Loose idea'),
      conversation('Pinned web', 'p-web', true),
      conversation('Pinned loose', null, true),
    ];
    const { page } = await open({ workspace: { conversations, projects } });
    await page.getByRole('button', { name: 'Pinned web', exact: true }).waitFor();
    expect(await groups(page)).toEqual([
      ['Pinned', ['Pinned loose', 'Pinned web']],
      ['web', ['Web 7', 'Web 6', 'Web 5', 'Web 4', 'Web 3']],
      ['api', ['API design']],
      ['Other chats', ['Loose idea']],
    ]);
    await page.getByRole('button', { name: 'Show more' }).click();
    expect((await groups(page))[1]![1]).toHaveLength(7);
    await page.getByRole('button', { name: 'Show less' }).click();
    expect((await groups(page))[1]![1]).toHaveLength(5);
    // Collapsing a group hides its rows.
    await page.getByRole('button', { name: 'web', exact: true }).click();
    expect((await groups(page))[1]![1]).toHaveLength(0);
    await page.getByRole('button', { name: 'web', exact: true }).click();
  });

  it('shows every row of a group whose active conversation lies past the first five', async () => {
    const web = Array.from({ length: 7 }, (_, index) => conversation(`Web ${index + 1}`, 'p-web'));
    const { page } = await open({ workspace: { conversations: web, projects } });
    await page.getByRole('button', { name: 'Search conversations' }).click();
    await page.getByRole('searchbox', { name: 'Search conversations' }).fill('Web 1');
    await page.getByRole('button', { name: 'Web 1', exact: true }).click();
    await page.getByRole('button', { name: 'Search conversations' }).click();
    await page.getByRole('button', { name: 'Show less' }).waitFor();
    expect((await groups(page))[0]![1]).toHaveLength(7);
    expect(await page.getByRole('button', { name: 'Web 1', exact: true }).getAttribute('aria-current')).toBe('page');
  });

  it('applies only the latest of searches answered out of order', async () => {
    const { page, fake, calls } = await open({
      workspace: { conversations: [conversation('Alpha'), conversation('Beta'), conversation('Alphabet')], projects },
    });
    await page.getByRole('button', { name: 'Alpha', exact: true }).waitFor();
    await fake((fake) => fake.hold('search_conversations'));
    await page.getByRole('button', { name: 'Search conversations' }).click();
    const field = page.getByRole('searchbox', { name: 'Search conversations' });
    expect(await field.evaluate((input) => input === document.activeElement)).toBe(true);
    await field.pressSequentially('al');
    await until('two searches', async () => (await calls('search_conversations')).length === 2);
    expect((await calls('search_conversations')).map((call) => call.args)).toEqual([{ query: 'a' }, { query: 'al' }]);
    await page.getByText('Searching conversations…').waitFor();
    await fake((fake) => fake.release('search_conversations', ['c-alpha'], 1));
    await page.getByRole('button', { name: 'Alpha', exact: true }).waitFor();
    await fake((fake) => fake.release('search_conversations', ['c-alpha', 'c-beta', 'c-alphabet']));
    await page.waitForTimeout(100);
    expect(await groups(page)).toEqual([['Other chats', ['Alpha']]]);
    await field.fill('zzz');
    await fake((fake) => fake.release('search_conversations', []));
    await page.getByText('No conversations match your search.').waitFor();
    // Closing the field empties the search and shows everything again.
    await page.getByRole('button', { name: 'Search conversations' }).click();
    await page.getByRole('button', { name: 'Beta', exact: true }).waitFor();
    expect(await page.getByRole('searchbox').count()).toBe(0);
  });

  it('shows only the status while a search runs; its answer keeps the rows that stay', async () => {
    const { page, fake, screenshot } = await open({
      workspace: { conversations: [conversation('Alpha'), conversation('Alphabet'), conversation('Beta', 'p-web')], projects },
    });
    const held = () => fake((fake) => fake.heldCalls('search_conversations').length);
    const list = page.getByRole('navigation', { name: 'Conversations' });
    await page.getByRole('button', { name: 'Search conversations' }).click();
    const field = page.getByRole('searchbox', { name: 'Search conversations' });
    await field.fill('alp');
    await page.getByRole('button', { name: 'Alphabet', exact: true }).waitFor();
    // Tags each row's element, to tell a kept row from one drawn afresh.
    await page.evaluate(() => document.querySelectorAll<HTMLElement>('.conversation-row').forEach((row) => (row.dataset.seen = row.textContent ?? '')));

    await fake((fake) => fake.hold('search_conversations'));
    await field.fill('alph');
    await until('the held search', async () => (await held()) === 1);
    await list.getByRole('status').getByText('Searching conversations…').waitFor();
    expect(await list.ariaSnapshot()).toBe('- navigation "Conversations":\n  - status: Searching conversations…');
    expect(await list.getByText('Alpha', { exact: true }).isVisible()).toBe(false);
    await screenshot('sidebar-searching');

    await fake((fake) => fake.release('search_conversations', ['c-alpha']));
    await page.getByRole('button', { name: 'Alphabet', exact: true }).waitFor({ state: 'detached' });
    expect(await groups(page)).toEqual([['Other chats', ['Alpha']]]);
    expect(await page.evaluate(() => [...document.querySelectorAll<HTMLElement>('.conversation-row')].map((row) => row.dataset.seen))).toEqual(['Alpha']);

    // A failed search shows its text alone.
    await field.fill('alpha');
    await until('the held search', async () => (await held()) === 1);
    await fake((fake) => fake.fail('search_conversations', 'The search index is unavailable.'));
    await list.getByRole('alert').getByText('The search index is unavailable.').waitFor();
    expect(await list.ariaSnapshot()).toBe('- navigation "Conversations":\n  - alert: The search index is unavailable.');

    // Emptying the field shows every group again, the kept row still in place.
    await fake((fake) => fake.hold('search_conversations', false));
    await field.fill('');
    await page.getByRole('button', { name: 'Beta', exact: true }).waitFor();
    expect(await groups(page)).toEqual([
      ['web', ['Beta']],
      ['api', []],
      ['Other chats', ['Alphabet', 'Alpha']],
    ]);
    expect(await page.evaluate(() => [...document.querySelectorAll<HTMLElement>('.conversation-row')].map((row) => row.dataset.seen ?? null))).toEqual([
      null,
      null,
      'Alpha',
    ]);
  });

  it("creates once on a double press, in the active conversation's project", async () => {
    const { page, calls } = await open({ workspace: { conversations: [conversation('Web work', 'p-web')], projects } });
    await page.getByRole('button', { name: 'Web work', exact: true }).waitFor();
    await page.getByRole('button', { name: 'New conversation', exact: true }).dblclick();
    await page.getByRole('heading', { name: 'New conversation' }).waitFor();
    await until('the new conversation', async () => (await page.getByRole('button', { name: 'New conversation', exact: true }).count()) === 2);
    expect((await calls('create_conversation')).map((call) => call.args)).toEqual([{ projectId: 'p-web' }]);
    await page.getByRole('button', { name: 'New conversation in Other chats' }).count();
    await page.getByRole('button', { name: 'New conversation in api' }).click();
    await until('a second create', async () => (await calls('create_conversation')).length === 2);
    expect((await calls('create_conversation'))[1]!.args).toEqual({ projectId: 'p-api' });
  });

  it('pins, moves, renames and deletes through the row menu', async () => {
    const { page, calls } = await open({ workspace: { conversations: [conversation('Notes', 'p-web'), conversation('Other')], projects } });
    const menu = (title: string) => page.getByRole('button', { name: `Options for ${title}` });

    await menu('Notes').click();
    await page.getByRole('menuitem', { name: 'Pin' }).click();
    await until('the pinned group', async () => (await groups(page))[0]?.[0] === 'Pinned');
    expect((await groups(page))[0]).toEqual(['Pinned', ['Notes']]);
    expect((await calls('set_conversation_pinned')).map((call) => call.args)).toEqual([{ id: 'c-notes', pinned: true }]);
    await menu('Notes').click();
    await page.getByRole('menuitem', { name: 'Unpin' }).click();
    await until('the unpinned row', async () => (await groups(page))[0]?.[0] === 'web');

    await menu('Notes').click();
    await page.getByRole('menuitem', { name: 'Move to project' }).click();
    const current = page.getByRole('menuitem', { name: 'web' });
    expect(await current.getAttribute('aria-disabled')).toBe('true');
    await page.getByRole('menuitem', { name: 'Other chats' }).click();
    await until('the move', async () => (await calls('move_conversation')).length === 1);
    expect((await calls('move_conversation'))[0]!.args).toEqual({ id: 'c-notes', projectId: null });

    await menu('Notes').click();
    await page.getByRole('menuitem', { name: 'Rename' }).click();
    const dialog = page.getByRole('dialog', { name: 'Rename conversation' });
    const name = dialog.getByRole('textbox', { name: 'Name' });
    expect(await name.inputValue()).toBe('Notes');
    await name.fill('   ');
    expect(await dialog.getByRole('button', { name: 'Save changes' }).isDisabled()).toBe(true);
    await name.fill('Notes');
    await dialog.getByLabel('Project folder').selectOption({ label: 'api — /home/ada/src/api' });
    await dialog.getByRole('button', { name: 'Save changes' }).click();
    await dialog.waitFor({ state: 'detached' });
    expect((await calls()).filter((call) => ['rename_conversation', 'move_conversation'].includes(call.cmd)).map((call) => [call.cmd, call.args])).toEqual([
      ['move_conversation', { id: 'c-notes', projectId: null }],
      ['rename_conversation', { id: 'c-notes', title: 'Notes' }],
      ['move_conversation', { id: 'c-notes', projectId: 'p-api' }],
    ]);
    // The menu's button has the focus back, a task after the dialog has gone.
    await until(
      'the focus back on the menu button',
      async () => (await page.evaluate(() => document.activeElement?.getAttribute('aria-label'))) === 'Options for Notes',
    );

    await menu('Other').click();
    await page.getByRole('menuitem', { name: 'Delete' }).click();
    const confirm = page.getByRole('alertdialog', { name: 'Delete this conversation?' });
    await confirm.getByText('"Other" and its messages will be removed from this device. This can\'t be undone.').waitFor();
    await until('the focus on "Cancel"', async () => (await page.evaluate(() => document.activeElement?.textContent)) === 'Cancel');
    await confirm.getByRole('button', { name: 'Delete' }).click();
    await confirm.waitFor({ state: 'detached' });
    await page.getByRole('button', { name: 'Other', exact: true }).waitFor({ state: 'detached' });
    expect((await calls('delete_conversation')).map((call) => call.args)).toEqual([{ id: 'c-other' }]);
  });

  // A user types on before the menu has been drawn: each key is its own task, with no frame
  // between them.
  it.each([
    ['Enter', ['ArrowDown', 'Enter'], 'pins'],
    ['ArrowDown', ['End', 'Enter'], 'deletes'],
    [' ', ['Enter'], 'renames'],
  ])('a row menu opened with %j takes the keys pressed right after it opens', async (opening, keys, action) => {
    const { page } = await open({ workspace: { conversations: [conversation('Notes'), conversation('Other')], projects } });
    await page.getByRole('button', { name: 'Options for Notes' }).focus();
    await page.evaluate(
      async (keys) => {
        for (const key of keys) {
          document.activeElement!.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true }));
          await new Promise((resolve) => setTimeout(resolve, 0));
        }
      },
      [opening, ...keys],
    );
    if (action === 'pins') await until('the pinned group', async () => (await groups(page))[0]?.[0] === 'Pinned');
    else if (action === 'deletes') await page.getByRole('alertdialog', { name: 'Delete this conversation?' }).waitFor();
    else await page.getByRole('dialog', { name: 'Rename conversation' }).waitFor();
  });

  it('a failed rename keeps the dialog open and does not move', async () => {
    const { page, fake, calls } = await open({ workspace: { conversations: [conversation('Notes')], projects } });
    await fake((fake) => fake.reject('rename_conversation', 'This conversation no longer exists.'));
    await page.getByRole('button', { name: 'Options for Notes' }).click();
    await page.getByRole('menuitem', { name: 'Rename' }).click();
    const dialog = page.getByRole('dialog', { name: 'Rename conversation' });
    await dialog.getByLabel('Project folder').selectOption({ label: 'web — /home/ada/src/web' });
    await dialog.getByRole('button', { name: 'Save changes' }).click();
    await dialog.getByRole('alert').getByText('This conversation no longer exists.').waitFor();
    expect(await calls('move_conversation')).toEqual([]);
    await dialog.getByRole('button', { name: 'Cancel' }).click();
    await dialog.waitFor({ state: 'detached' });
  });

  it.each(['the row menu', 'the rename dialog'])("a move refused while the reply runs shows the backend's reason, from %s", async (from) => {
    const { page, fake, calls, screenshot } = await open({ workspace: { conversations: [conversation('Notes', 'p-web')], projects } });
    const refusal = "Stop this conversation's response before moving it.";
    await fake((fake, text) => fake.reject('move_conversation', text), refusal);
    await page.getByRole('button', { name: 'Options for Notes' }).click();
    if (from === 'the row menu') {
      await page.getByRole('menuitem', { name: 'Move to project' }).click();
      await page.getByRole('menuitem', { name: 'Other chats' }).click();
      await page.getByRole('main').getByRole('alert').getByText(refusal).waitFor();
      await screenshot('sidebar-move-refused');
    } else {
      await page.getByRole('menuitem', { name: 'Rename' }).click();
      const dialog = page.getByRole('dialog', { name: 'Rename conversation' });
      await dialog.getByLabel('Project folder').selectOption({ label: 'Other chats' });
      await dialog.getByRole('button', { name: 'Save changes' }).click();
      await dialog.getByRole('alert').getByText(refusal).waitFor();
      await dialog.getByRole('button', { name: 'Cancel' }).click();
      await dialog.waitFor({ state: 'detached' });
    }
    expect((await calls('move_conversation')).map((call) => call.args)).toEqual([{ id: 'c-notes', projectId: null }]);
    expect((await groups(page)).find(([label]) => label === 'web')?.[1]).toEqual(['Notes']);
  });

  it("adds a project folder through the backend's dialog", async () => {
    const { page, calls } = await open({ workspace: { pickedFolder: '/home/ada/src/site' } });
    await page.getByRole('button', { name: 'Add project folder' }).click();
    await page.getByRole('button', { name: 'site', exact: true }).waitFor();
    await page.getByRole('navigation', { name: 'Conversations' }).getByText('No chats').waitFor();
    expect((await calls('add_project')).map((call) => call.args)).toEqual([{}]);
  });
});
