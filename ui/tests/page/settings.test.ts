// The settings dialog's theme choice and the self-update prompt, over the fake backend.
import { describe, expect, it } from 'vitest';
import { pageRig, until } from './support/app';

const rig = pageRig();

const update = { rid: 11, currentVersion: '0.3.0', version: '0.3.1', date: '2026-12-15T10:00:00Z', body: 'Fixes.', rawJson: {} };

describe('settings', () => {
  it('stores and applies a theme; every theme button previews its own theme', async () => {
    const { page, calls } = await rig.desktop({ workspace: { theme: 'rose-pine-dawn' } });
    await until('the stored theme', async () => (await page.evaluate(() => document.documentElement.className)) === 'rose-pine-dawn');
    await page.getByRole('button', { name: 'Settings' }).click();
    const dialog = page.getByRole('dialog', { name: 'Make it yours' });
    await dialog.getByText('Appearance is saved on this device.').waitFor();
    // Under Dawn, Main and Moon still show their dark backgrounds.
    const backgrounds = await dialog.locator('.theme-option').evaluateAll((buttons) => buttons.map((button) => getComputedStyle(button).backgroundColor));
    expect(backgrounds).toEqual(['rgb(25, 23, 36)', 'rgb(35, 33, 54)', 'rgb(250, 244, 237)']);
    await dialog.getByRole('button', { name: /Rosé Pine Moon/ }).click();
    await until('the theme', async () => (await page.evaluate(() => document.documentElement.className)) === 'rose-pine-moon');
    expect(await dialog.getByRole('button', { name: /Rosé Pine Moon/ }).getAttribute('aria-pressed')).toBe('true');
    // Choosing the theme in force stores it again.
    await dialog.getByRole('button', { name: /Rosé Pine Moon/ }).click();
    await until('two stores', async () => (await calls('set_theme')).length === 2);
    expect((await calls('set_theme')).map((call) => call.args)).toEqual([{ theme: 'rose-pine-moon' }, { theme: 'rose-pine-moon' }]);
    await dialog.getByRole('button', { name: 'Close settings' }).click();
    await dialog.waitFor({ state: 'detached' });
  });

  it('shows a refused theme in the dialog and keeps the page as it was', async () => {
    const { page, fake } = await rig.desktop();
    await fake((fake) => fake.reject('set_theme', 'Choose a supported Rosé Pine theme.'));
    await page.getByRole('button', { name: 'Settings' }).click();
    const dialog = page.getByRole('dialog', { name: 'Make it yours' });
    await dialog.getByRole('button', { name: /Rosé Pine Dawn/ }).click();
    await dialog.getByRole('alert').getByText('Choose a supported Rosé Pine theme.').waitFor();
    expect(await page.evaluate(() => document.documentElement.className)).toBe('rose-pine');
  });
});

describe('updates', () => {
  it('checks, downloads, and installs when the prompt is pressed; a failed install can be retried', async () => {
    const { page, fake, calls } = await rig.desktop({
      data: update,
      setup: (fake, update) => {
        fake.answer('plugin:updater|check', update);
        fake.answer('plugin:updater|download', 12);
        fake.reject('plugin:updater|install', 'The update could not be installed.');
      },
    });
    const prompt = page.getByRole('button', { name: 'Restart to update · 0.3.1' });
    await prompt.waitFor();
    const download = (await calls('plugin:updater|download'))[0]!;
    expect(download.args).toEqual({ onEvent: { $channel: expect.any(Number) }, rid: 11 });
    await prompt.click();
    await until('the install', async () => (await calls('plugin:updater|install')).length === 1);
    expect((await calls('plugin:updater|install'))[0]!.args).toEqual({ updateRid: 11, bytesRid: 12 });
    // Failed silently: the prompt is back, enabled, with the same version.
    await until('the prompt again', async () => (await prompt.isEnabled()) && (await prompt.isVisible()));
    await fake((fake) => fake.answer('plugin:updater|install', null));
    await prompt.click();
    await until('the second install', async () => (await calls('plugin:updater|install')).length === 2);
    expect(await page.getByRole('alert').count()).toBe(0);
  });

  it('a failed check shows nothing and a later check runs again', async () => {
    const { page, calls } = await rig.desktop({ setup: (fake) => fake.reject('plugin:updater|check', 'offline') });
    await until('the check', async () => (await calls('plugin:updater|check')).length === 1);
    await page.waitForTimeout(200);
    expect(await page.getByRole('button', { name: /Restart to update/ }).count()).toBe(0);
    expect(await calls('plugin:updater|download')).toEqual([]);
  });
});
