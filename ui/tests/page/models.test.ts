// The model list as a newcomer meets it: a failed load says why beside "No models available",
// and the list is asked for again when the window gets the focus back while it is empty.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { model } from './chat-fixtures';
import { pageRig, until } from './support/app';

const rig = pageRig();

const credentialText = 'The gateway credential is not accessible. Please try again.';
const windowFocus = (page: Page) => page.evaluate(() => window.dispatchEvent(new Event('focus')));
const footer = (page: Page) => page.locator('.composer-footer');

describe('a model list that does not load', () => {
  it.each([
    ['a string rejection, shown unchanged', credentialText, credentialText],
    ['a provider message', 'Could not reach Lumavell.', 'Could not reach Lumavell.'],
    ['a rejection without text', { unexpected: true }, 'Something went wrong. Please try again.'],
  ])('%s', async (_, rejection, shown) => {
    const { page } = await rig.desktop({ workspace: { models: [model] }, setup: (fake, reason) => fake.reject('list_models', reason), data: rejection });
    await footer(page).getByText('No models available').waitFor();
    const alert = footer(page).getByRole('alert');
    await alert.waitFor();
    expect(await alert.textContent()).toBe(shown);
    expect(await page.locator('#message').isDisabled()).toBe(true);
  });

  it('is loaded again on window focus once the gateway answers; the reason goes and the field takes the focus', async () => {
    const app = await rig.desktop({ workspace: { models: [model] }, setup: (fake, text) => fake.reject('list_models', text), data: credentialText });
    const { page, fake, calls } = app;
    await footer(page).getByRole('alert').filter({ hasText: credentialText }).waitFor();
    await app.screenshot('models-failed');
    expect(await calls('list_models')).toHaveLength(1);

    // Still failing: the window's focus asks again and the text stays.
    await windowFocus(page);
    await until('the second load', async () => (await calls('list_models')).length === 2);
    await footer(page).getByRole('alert').filter({ hasText: credentialText }).waitFor();

    await fake((fake) => fake.on('list_models', () => structuredClone(fake.state.models)));
    await windowFocus(page);
    const picker = page.getByRole('combobox', { name: 'Model' });
    await picker.waitFor();
    expect(await picker.inputValue()).toBe('m1');
    expect(await footer(page).getByRole('alert').count()).toBe(0);
    expect(await page.getByText('No models available').count()).toBe(0);
    await until('the field enabled', async () => !(await page.locator('#message').isDisabled()));
    await until('the focus in the field', async () => (await page.evaluate(() => document.activeElement?.id)) === 'message');

    // With models the window's focus loads nothing more.
    await windowFocus(page);
    await windowFocus(page);
    expect(await calls('list_models')).toHaveLength(3);
  });

  it('asks once while a load runs, however often the window gets the focus', async () => {
    const { page, fake, calls } = await rig.desktop({ workspace: { models: [] } });
    await page.getByText('No models available').waitFor();
    // An empty answer is no failure: nothing but "No models available".
    expect(await footer(page).getByRole('alert').count()).toBe(0);
    await fake((fake) => fake.hold('list_models'));
    await windowFocus(page);
    await windowFocus(page);
    await windowFocus(page);
    await until('the held load', async () => (await fake((fake) => fake.heldCalls('list_models').length)) === 1);
    await page.getByRole('combobox', { name: 'Model' }).getByText('Loading models…').waitFor({ state: 'attached' });
    expect(await calls('list_models')).toHaveLength(2);
    await fake((fake, models) => fake.release('list_models', models), [model]);
    await until('the model chosen', async () => (await page.getByRole('combobox', { name: 'Model' }).inputValue()) === 'm1');
  });
});
