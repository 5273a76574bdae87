// The shell as a user sees it in each theme (screenshots are kept), and driven from the keyboard.
import { describe, expect, it } from 'vitest';
import { pageRig, until } from './support/app';
import { conversation, projects } from './support/fixtures';

const rig = pageRig();

const workspace = (theme: string) => ({
  theme,
  projects,
  conversations: [
    conversation('Refactor the session store', 'p-web'),
    conversation('Why is the build slow?', 'p-web'),
    conversation('Rate limiter design', 'p-api'),
    conversation('Release checklist', null, true),
    conversation('Ideas for the docs site'),
  ],
});

describe('the shell in each theme', () => {
  it.each(['rose-pine', 'rose-pine-moon', 'rose-pine-dawn'])('%s', async (theme) => {
    const app = await rig.desktop({
      workspace: workspace(theme),
      setup: (fake) =>
        fake.on('git_snapshot', () => ({ branch: 'main', head: null, changes: [], branches: ['main'], upstream: null, ahead: 2, behind: 0, remote: null })),
    });
    const { page } = app;
    await until('the theme', async () => (await page.evaluate(() => document.documentElement.className)) === theme);
    await page.getByRole('button', { name: 'Refactor the session store', exact: true }).click();
    await page.getByRole('contentinfo').getByText('main').waitFor();
    await app.screenshot(`shell-${theme}`);
    await page.getByRole('button', { name: 'Options for Refactor the session store' }).click();
    await page.getByRole('menuitem', { name: 'Move to project' }).click();
    await page.getByRole('menuitem', { name: 'Other chats' }).waitFor();
    await app.screenshot(`menu-${theme}`);
    await page.keyboard.press('Escape');
    await page.keyboard.press('Escape');
    await page.getByRole('button', { name: 'Settings' }).click();
    await page.getByRole('dialog', { name: 'Make it yours' }).waitFor();
    await page.waitForTimeout(250);
    await app.screenshot(`settings-${theme}`);
  });
});

describe('the keyboard', () => {
  it('reaches every action, shows where the focus is, and dialogs hold and return it', async () => {
    const app = await rig.desktop({ workspace: workspace('rose-pine') });
    const { page, calls } = app;
    await page.getByRole('button', { name: 'Release checklist', exact: true }).waitFor();
    const focused = () =>
      page.evaluate(() => {
        const element = document.activeElement as HTMLElement | null;
        return element?.getAttribute('aria-label') ?? element?.textContent?.trim() ?? '';
      });
    const names: string[] = [];
    await page.locator('body').focus();
    for (let i = 0; i < 40; i += 1) {
      await page.keyboard.press('Tab');
      names.push(await focused());
    }
    for (const name of [
      'Lumavell workspace',
      'Search conversations',
      'New conversation',
      'Skills',
      'Add project folder',
      'Options for Release checklist',
      'New conversation in web',
      'Settings',
      'Files',
      'Terminal',
    ])
      expect(names).toContain(name);

    // The focus ring shows on a button reached by the keyboard.
    await page.getByRole('button', { name: 'Add project folder' }).focus();
    await page.keyboard.press('Shift+Tab');
    await page.keyboard.press('Tab');
    const outline = await page.evaluate(() => getComputedStyle(document.activeElement!).outlineStyle);
    expect(outline).toBe('solid');

    // The row menu opens from the keyboard; its dialog keeps the focus inside and gives it back.
    await page.getByRole('button', { name: 'Options for Release checklist' }).focus();
    await page.keyboard.press('Enter');
    await page.getByRole('menuitem', { name: 'Rename' }).waitFor();
    await page.keyboard.press('Enter');
    const dialog = page.getByRole('dialog', { name: 'Rename conversation' });
    await dialog.waitFor();
    for (let i = 0; i < 8; i += 1) {
      await page.keyboard.press('Tab');
      expect(await dialog.evaluate((element) => element.contains(document.activeElement))).toBe(true);
    }
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
    // The focus comes back a task after the dialog has gone.
    await until('the focus back on the row menu button', async () => (await focused()) === 'Options for Release checklist');

    // The settings dialog gives the focus back to its button.
    await page.getByRole('button', { name: 'Settings' }).focus();
    await page.keyboard.press('Enter');
    await page.getByRole('dialog', { name: 'Make it yours' }).waitFor();
    await page.keyboard.press('Escape');
    await page.getByRole('dialog', { name: 'Make it yours' }).waitFor({ state: 'detached' });
    await until('the focus back on Settings', async () => (await focused()) === 'Settings');

    // A pin from the keyboard.
    await page.getByRole('button', { name: 'Options for Release checklist' }).focus();
    await page.keyboard.press('Enter');
    await page.getByRole('menuitem', { name: 'Unpin' }).waitFor();
    await page.keyboard.press('ArrowDown');
    // The menu moves its highlight a task after the key: Enter goes once the user sees it there.
    await until('the highlight on "Unpin"', async () => (await focused()) === 'Unpin');
    await page.keyboard.press('Enter');
    await until('the pin', async () => (await calls('set_conversation_pinned')).length === 1);
    expect((await calls('set_conversation_pinned'))[0]!.args).toEqual({ id: 'c-release-checklist', pinned: false });
  });
});
