// The shell against the real backend in the real window: a project, conversations created,
// renamed, pinned, searched and deleted, the theme switched, and all of it kept across a restart.
import path from 'node:path';
import { afterAll, expect, it } from 'vitest';
import { By, Key, Session } from './support/driver';
import { artifactDir, removeTempFolders, tempFolder, waitFor } from './support/program';

afterAll(removeTempFolders);

const rootClass = (session: Session) => session.page(async () => document.documentElement.className);
const rowTitles = (session: Session) =>
  session.page(async () =>
    [...document.querySelectorAll('.conversation-group')].map((group) => [
      group.getAttribute('aria-label'),
      [...group.querySelectorAll('.conversation-item')].map((item) => item.textContent),
    ]),
  );

it('keeps conversations, projects and the theme across a restart', async () => {
  const home = tempFolder();
  const project = tempFolder('lumavell-shell-project-');
  const name = path.basename(project);
  const env = { LUMAVELL_TEST_PICK: project };

  let session = await Session.start(home, env);
  try {
    await session.text('Add a project folder to keep its chats together.');
    await (await session.button('Add project folder')).click();
    await session.button(name);
    await session.text('No chats');

    await (await session.button(`New conversation in ${name}`)).click();
    await waitFor('the new conversation', async () => JSON.stringify(await rowTitles(session)) === JSON.stringify([[name, ['New conversation']]]));

    await (await session.button('Rename conversation')).click();
    const dialog = await session.dialog('Rename conversation');
    const title = await session.field('Name');
    // Select the old name, then type over it (one key sequence per call).
    await title.sendKeys(Key.chord(Key.CONTROL, 'a'));
    await title.sendKeys('Release plan');
    await (await session.button('Save changes')).click();
    await session.gone(By.xpath("//*[@role='dialog']"));
    expect(await dialog.isDisplayed().catch(() => false)).toBe(false);
    await session.visible(By.xpath("//h1[normalize-space(.)='Release plan']"));

    // A second conversation, in the active conversation's project; then pin the first.
    await (await session.button('New conversation')).click();
    await waitFor('two conversations', async () => (await rowTitles(session)).flatMap(([, rows]) => rows as string[]).length === 2);
    await (await session.button('Release plan')).click();
    await (await session.button('Options for Release plan')).click();
    await (await session.menuItem('Pin')).click();
    await waitFor('the pinned group', async () => JSON.stringify((await rowTitles(session))[0]) === JSON.stringify(['Pinned', ['Release plan']]));

    // Search by title: only the match stays.
    await (await session.button('Search conversations')).click();
    await (await session.field('Search conversations')).sendKeys('release');
    await waitFor('the search', async () => JSON.stringify(await rowTitles(session)) === JSON.stringify([['Pinned', ['Release plan']]]));
    await (await session.button('Search conversations')).click();

    // Delete the other conversation: select its row, then its menu.
    const other = `//section[@aria-label=${JSON.stringify(name)}]`;
    await (await session.visible(By.xpath(`${other}//button[normalize-space(.)='New conversation']`))).click();
    await (await session.visible(By.xpath(`${other}//button[@aria-label='Options for New conversation']`))).click();
    await (await session.menuItem('Delete')).click();
    const confirm = await session.dialog('Delete this conversation?');
    await (await confirm.findElement(By.xpath(".//button[normalize-space(.)='Delete']"))).click();
    await waitFor(
      'the deletion',
      async () =>
        JSON.stringify(await rowTitles(session)) ===
        JSON.stringify([
          ['Pinned', ['Release plan']],
          [name, []],
        ]),
    );

    // Each theme, with a screenshot of the shell.
    for (const [label, theme] of [
      ['Rosé Pine Moon', 'rose-pine-moon'],
      ['Rosé Pine Main', 'rose-pine'],
      ['Rosé Pine Dawn', 'rose-pine-dawn'],
    ] as const) {
      await (await session.button('Settings')).click();
      await session.dialog('Make it yours');
      await (
        await session.visible(By.xpath(`//button[contains(@class,'theme-option')][.//*[starts-with(normalize-space(.), ${JSON.stringify(label)})]]`))
      ).click();
      await waitFor(`the ${theme} theme`, async () => (await rootClass(session)) === theme);
      await session.driver.actions().sendKeys(Key.ESCAPE).perform();
      await session.gone(By.xpath("//*[@role='dialog']"));
      await session.screenshot(path.join(artifactDir, `shell-${theme}.png`));
    }
  } finally {
    await session.stop();
  }

  session = await Session.start(home, env);
  try {
    await waitFor('the stored theme', async () => (await rootClass(session)) === 'rose-pine-dawn');
    await waitFor('the kept conversations', async () => {
      const groups = await rowTitles(session);
      return groups.length >= 2 && JSON.stringify(groups[0]) === JSON.stringify(['Pinned', ['Release plan']]);
    });
    const groups = await rowTitles(session);
    expect(groups.map(([label]) => label)).toEqual(['Pinned', name]);
  } finally {
    await session.stop();
  }
});
