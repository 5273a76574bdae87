// A newcomer's first reply in the real window against the real backend and the fake model
// gateway: with no credential the window says why, and goes on once the credential is in the
// keyring and the window gets the focus again; then the keyboard lands in the message field at
// start, after a new conversation, after an answered question and after Stop, and Escape closes
// the conversation search.
import path from 'node:path';
import { afterAll, expect, it } from 'vitest';
import { By, Key, Session } from './support/driver';
import { FakeGateway } from './support/gateway';
import { Keyring } from './support/keyring';
import { artifactDir, mainWindows, removeTempFolders, run, tempFolder, waitFor } from './support/program';

afterAll(removeTempFolders);

const shot = (session: Session, name: string) => session.screenshot(path.join(artifactDir, `first-reply-${name}.png`));

const credentialText = 'The gateway credential is not accessible. Please try again.';

// The focused element, by its id or its accessible name.
const focused = (session: Session) =>
  session.page(async () => {
    const element = document.activeElement as HTMLElement | null;
    if (!element || element === document.body) return 'body';
    return `${element.tagName.toLowerCase()}:${element.id || element.getAttribute('aria-label') || ''}`;
  });
const focusOn = (session: Session, what: string) => waitFor(`the focus on ${what}`, async () => (await focused(session)) === what, 30000);

// Keys to whatever has the focus, as typed (an element's own sendKeys would focus it first).
const type = (session: Session, ...keys: string[]) =>
  session.driver
    .actions()
    .sendKeys(...keys)
    .perform();

// The window loses the focus and gets it back, as when the user comes back from another window.
async function refocusWindow(): Promise<void> {
  const [id] = await waitFor('the main window', () => mainWindows());
  run('xdotool', ['windowminimize', '--sync', id!]);
  await waitFor('the window to be minimised', () => !mainWindows().includes(id!), 10000);
  run('xdotool', ['windowactivate', '--sync', id!]);
  await waitFor('the window back', () => mainWindows().includes(id!), 10000);
}

it('says why there are no models without a credential, and goes on once it is in the keyring', async () => {
  const home = tempFolder();
  const gateway = await FakeGateway.start();
  await gateway.models([{ id: 'fake-model', name: 'Fake Model' }]);
  const keyring = await Keyring.start(home);
  // The gateway's address, and no credential in the environment.
  const { LUMAVELL_GATEWAY_TOKEN: credential, ...reach } = gateway.env();
  const session = await Session.start(home, { ...reach, ...keyring.env() });
  try {
    await session.text('No models available');
    const reason = await session.text(credentialText);
    expect(await reason.getAttribute('role')).toBe('alert');
    const message = await session.field('Message');
    expect(await message.isEnabled()).toBe(false);
    expect((await gateway.requests()).filter((request) => request.path === '/v1/models')).toEqual([]);
    await shot(session, 'no-credential');

    // The README's command, then back to the window.
    keyring.store('Lumavell gateway', ['service', 'lumavell-gateway'], credential!);
    await refocusWindow();
    const picker = await session.field('Model');
    await waitFor('the model', async () => (await picker.getAttribute('value')) === 'fake-model');
    await waitFor('the message field', () => message.isEnabled());
    expect(await session.driver.findElements(By.xpath(`//*[normalize-space(.)='${credentialText}']`))).toEqual([]);
    expect((await gateway.requests()).filter((request) => request.path === '/v1/models')).toHaveLength(1);
    // The field took the focus once usable: the first message is typed straight away.
    await focusOn(session, 'textarea:message');
    await gateway.text(['Hello, ', 'and welcome.']);
    await type(session, 'Hello', Key.ENTER);
    await session.text('Hello, and welcome.');
    await shot(session, 'first-reply');
  } catch (error) {
    await shot(session, 'failed').catch(() => {});
    throw error;
  } finally {
    await session.stop();
    await gateway.stop();
    await keyring.stop();
  }
});

it('keeps the keyboard in the message field; Escape closes the search', async () => {
  const home = tempFolder();
  const project = tempFolder('lumavell-first-reply-project-');
  const name = path.basename(project);
  const gateway = await FakeGateway.start();
  await gateway.models([{ id: 'fake-model', name: 'Fake Model' }]);
  const session = await Session.start(home, { ...gateway.env(), LUMAVELL_TEST_PICK: project });
  try {
    // At start.
    await focusOn(session, 'textarea:message');

    await (await session.button('Add project folder')).click();
    await (await session.button(`New conversation in ${name}`)).click();
    await session.visible(By.xpath("//h1[normalize-space(.)='New conversation']"));
    await focusOn(session, 'textarea:message');

    // A question answered: the field has the focus again once the reply has ended.
    await gateway.tools([{ name: 'run_command', input: { command: 'true' } }], 'Checking.');
    await gateway.text(['All ', 'checked.']);
    await type(session, 'Check the folder', Key.ENTER);
    const card = await session.labelled('Run a command', 'alertdialog');
    await (await card.findElement(By.xpath(".//button[normalize-space(.)='Allow']"))).click();
    await session.gone(By.xpath("//*[@role='alertdialog']"));
    await session.text('All checked.');
    await session.button('Send message');
    await focusOn(session, 'textarea:message');
    await shot(session, 'after-answer');

    // Stop: the same.
    await gateway.text(['This will take a while'], { stall: true });
    await type(session, 'Take your time', Key.ENTER);
    await session.text('This will take a while');
    await (await session.button('Stop response')).click();
    await session.text('Response stopped. You can send a follow-up to continue.');
    await focusOn(session, 'textarea:message');

    // "New conversation" in the sidebar.
    await (await session.button('New conversation')).click();
    await waitFor('the second conversation', async () => (await session.driver.findElements(By.css('.conversation-item'))).length === 2);
    await focusOn(session, 'textarea:message');

    // Escape in the search closes it and goes back to its button.
    await (await session.button('Search conversations')).click();
    await focusOn(session, 'input:Search conversations');
    await type(session, 'take');
    await waitFor('the search', async () => (await session.driver.findElements(By.css('.conversation-item'))).length === 1);
    await shot(session, 'search');
    await type(session, Key.ESCAPE);
    await session.gone(By.id('conversation-search'));
    await focusOn(session, 'button:Search conversations');
    await waitFor('every conversation again', async () => (await session.driver.findElements(By.css('.conversation-item'))).length === 2);
  } catch (error) {
    await shot(session, 'failed').catch(() => {});
    throw error;
  } finally {
    await session.stop();
    await gateway.stop();
  }
});
