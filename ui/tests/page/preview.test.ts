// The page in a plain browser: no bridge, no backend.
import { describe, expect, it } from 'vitest';
import { pageRig } from './support/app';

const rig = pageRig();

describe('browser preview', () => {
  it('says it is a preview and offers nothing that would call the backend', async () => {
    const app = await rig.preview();
    const { page } = app;
    await page.getByText('Browser preview. Open the desktop app to save conversations.').waitFor();
    await page.getByRole('contentinfo').getByText('Preview mode').waitFor();
    expect(await page.getByRole('button', { name: 'New conversation', exact: true }).isDisabled()).toBe(true);
    expect(await page.getByRole('button', { name: 'Add project folder' }).isDisabled()).toBe(true);
    await page.getByText('Add a project folder to keep its chats together.').waitFor();
    expect(await page.evaluate(() => 'webkit' in window || '__LUMAVELL_IPC__' in window)).toBe(false);
    expect(await page.getByText('Storage unavailable').count()).toBe(0);
  });

  it('applies a chosen theme for this page only', async () => {
    const app = await rig.preview();
    const { page } = app;
    await page.getByRole('button', { name: 'Settings' }).click();
    const dialog = page.getByRole('dialog', { name: 'Make it yours' });
    await dialog.getByText('Appearance changes last for this preview only.').waitFor();
    await dialog.getByRole('button', { name: /Rosé Pine Dawn/ }).click();
    expect(await page.evaluate(() => document.documentElement.className)).toBe('rose-pine-dawn');
    expect(await dialog.getByRole('button', { name: /Rosé Pine Dawn/ }).getAttribute('aria-pressed')).toBe('true');
    await page.reload();
    await page.getByRole('complementary', { name: 'Workspace navigation' }).waitFor();
    expect(await page.evaluate(() => document.documentElement.className)).toBe('rose-pine');
  });

  it.each([
    [1000, 260, 'lumavell'],
    [800, 218, 'lumavell'],
    [600, 64, 'l.'],
  ])('at %i px wide the sidebar is %i px and shows "%s"', async (width, sidebar, brand) => {
    const app = await rig.preview({ viewport: { width, height: 700 } });
    const { page } = app;
    const box = await page.getByRole('complementary', { name: 'Workspace navigation' }).boundingBox();
    expect(box?.width).toBe(sidebar);
    const shown = await page.getByRole('link', { name: 'Lumavell workspace' }).innerText();
    expect(shown.trim()).toBe(brand);
    await app.screenshot(`preview-${width}`);
  });
});
