// The terminal view over the fake backend: tabs, the emulator's input and output, and the keys.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { pageRig, until, type App, type OpenOptions } from './support/app';
import { conversation, projects } from './support/fixtures';

const rig = pageRig();

// Made in this order, Web work is the newest, so it is active at start.
const looseNotes = conversation('Loose notes');
const apiWork = conversation('API work', 'p-api');
const webWork = conversation('Web work', 'p-web');
const workspace = { projects, conversations: [looseNotes, apiWork, webWork] };

const open = (options: OpenOptions = {}) => rig.desktop({ workspace, ...options });

async function showTerminal(page: Page) {
  await page.getByRole('group', { name: 'Workspace views' }).last().getByRole('button', { name: 'Terminal' }).click();
  await page.getByRole('region', { name: 'Terminal' }).waitFor();
}

// The text of the shown emulator, with its spaces as plain spaces.
async function screenText(page: Page): Promise<string> {
  const rows = page.locator('.terminal-surface:not([hidden]) .xterm-rows');
  return ((await rows.textContent()) ?? '').replace(/\u00a0/g, ' ');
}

async function expectScreen(page: Page, text: string) {
  await until(`"${text}" on the screen`, async () => (await screenText(page)).includes(text));
}

// Runs `act` at the middle of the first character of `text` on the shown emulator's screen.
async function pointAt(page: Page, text: string, act: (x: number, y: number) => Promise<void>) {
  const point = await page.evaluate((text) => {
    const rows = document.querySelector('.terminal-surface:not([hidden]) .xterm-rows')!;
    const walker = document.createTreeWalker(rows, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const at = (node.textContent ?? '').replace(/\u00a0/g, ' ').indexOf(text);
      if (at < 0) continue;
      const range = document.createRange();
      range.setStart(node, at);
      range.setEnd(node, at + 1);
      const box = range.getBoundingClientRect();
      return { x: box.left + box.width / 2, y: box.top + box.height / 2 };
    }
    throw new Error(`no "${text}" on the screen`);
  }, text);
  await act(point.x, point.y);
}

const selectedTab = (page: Page) => page.getByRole('tab', { selected: true });

async function written(app: App): Promise<string> {
  return (await app.calls('terminal_write')).map((call) => call.args.data).join('');
}

// Sends a message on the channel of the latest (or the given) terminal_open.
async function emit(app: App, message: unknown, index = -1) {
  await app.fake(
    (fake, { message, index }: { message: unknown; index: number }) => {
      const calls = fake.named('terminal_open');
      const call = calls.at(index)!;
      fake.channel((call.args.onEvent as { $channel: number }).$channel).send(message);
    },
    { message, index },
  );
}

// Opens the first terminal from the empty state and waits until it is open.
async function openFirst(app: App) {
  await showTerminal(app.page);
  await app.page.getByRole('button', { name: 'Bash', exact: true }).click();
  await until('the open', async () => (await app.calls('terminal_resize')).length > 0);
}

// One tab each in web, api and the home folder (the last one selected).
async function openThree(app: App) {
  const { page } = app;
  await openFirst(app);
  for (const [title, location] of [
    ['API work', 'api'],
    ['Loose notes', 'your home folder'],
  ] as const) {
    await page.getByRole('button', { name: title, exact: true }).click();
    await showTerminal(page);
    await page.getByRole('button', { name: 'New terminal' }).click();
    await page.getByRole('menu').getByText(`Opens in ${location}`).waitFor();
    await page.getByRole('menuitem', { name: 'Bash' }).click();
  }
  await until('three opens', async () => (await app.calls('terminal_open')).length === 3);
  expect(await page.getByRole('tab').allTextContents()).toEqual(['Bash · web', 'Bash · api', 'Bash']);
}

describe('a terminal', () => {
  it('opens in the project, shows output, sends typed keys in order and shows the exit', async () => {
    const app = await open();
    const { page } = app;
    await showTerminal(page);
    await page.getByText('Open a terminal in web.').waitFor();
    expect(await page.getByRole('button', { name: 'New terminal' }).count()).toBe(0);
    await page.getByRole('button', { name: 'Bash', exact: true }).click();

    expect(await selectedTab(page).textContent()).toBe('Bash · web');
    await until('the open', async () => (await app.calls('terminal_resize')).length === 1);
    const [opened] = await app.calls('terminal_open');
    expect(Object.keys(opened!.args)).toEqual(['shell', 'projectId', 'cols', 'rows', 'onEvent']);
    expect(opened!.args).toMatchObject({ shell: 'gitBash', projectId: 'p-web' });
    const [resized] = await app.calls('terminal_resize');
    expect(resized!.args).toEqual({ id: 't-1', cols: opened!.args.cols, rows: opened!.args.rows });

    await emit(app, { type: 'output', data: 'ada@web:~/src/web$ ' });
    await expectScreen(page, 'ada@web:~/src/web$');
    await page.keyboard.type('ls -la');
    await page.keyboard.press('Enter');
    await until('the writes', async () => (await written(app)) === 'ls -la\r');
    const ids = (await app.calls('terminal_write')).map((call) => call.args.id);
    expect(new Set(ids)).toEqual(new Set(['t-1']));

    await emit(app, { type: 'exit', code: 0 });
    await expectScreen(page, 'Process ended with exit code 0.');
    await until('the ended tab', async () => (await page.locator('.terminal-tab.exited').count()) === 1);
    const before = (await app.calls('terminal_write')).length;
    await page.keyboard.type('more');
    await emit(app, { type: 'output', data: 'late output' });
    await expectScreen(page, 'late output');
    expect((await app.calls('terminal_write')).length).toBe(before);
    await app.screenshot('terminal-ended');
  });

  it('sends keys typed before the open answered once it has, in typing order', async () => {
    const app = await open({ setup: (fake) => fake.hold('terminal_open') });
    const { page } = app;
    await showTerminal(page);
    await page.getByRole('button', { name: 'Bash', exact: true }).click();
    await until('the open', async () => (await app.fake((fake) => fake.heldCalls('terminal_open').length)) === 1);
    await page.keyboard.type('echo one');
    await page.keyboard.press('Enter');
    await page.keyboard.type('pwd');
    expect(await app.calls('terminal_write')).toEqual([]);

    await app.fake((fake) => {
      (fake.state.terminals as string[]).push('t-7');
      fake.release('terminal_open', { id: 't-7' });
    });
    await until('the writes', async () => (await written(app)) === 'echo one\rpwd');
    const after = (await app.calls()).filter((call) => call.cmd.startsWith('terminal_') && call.cmd !== 'terminal_shells' && call.cmd !== 'terminal_close_all');
    expect(after[0]!.cmd).toBe('terminal_open');
    expect(after[1]!.cmd).toBe('terminal_resize');
    await page.keyboard.press('Enter');
    await until('the last key', async () => (await written(app)) === 'echo one\rpwd\r');
  });

  it('closes a terminal whose open answers after its tab was closed', async () => {
    const app = await open({ setup: (fake) => fake.hold('terminal_open') });
    const { page } = app;
    await showTerminal(page);
    await page.getByRole('button', { name: 'Bash', exact: true }).click();
    await until('the open', async () => (await app.fake((fake) => fake.heldCalls('terminal_open').length)) === 1);
    await page.keyboard.type('rm');
    await page.getByRole('button', { name: 'Close Bash · web' }).click();
    await page.getByText('Open a terminal in web.').waitFor();
    await app.fake((fake) => fake.release('terminal_open', { id: 't-late' }));
    await until('the close', async () => (await app.calls('terminal_close')).length === 1);
    expect((await app.calls('terminal_close'))[0]!.args).toEqual({ id: 't-late' });
    expect(await app.calls('terminal_write')).toEqual([]);
    expect(await app.calls('terminal_resize')).toEqual([]);
  });

  it.each([
    ['a refusal of the backend', 'Close a terminal before opening another.'],
    ['a size outside the limits', 'The terminal is too small or too large.'],
  ])('shows %s in the tab and ends it', async (_name, text) => {
    const app = await open({ setup: (fake, text) => fake.reject('terminal_open', text), data: text });
    const { page } = app;
    await showTerminal(page);
    await page.getByRole('button', { name: 'Bash', exact: true }).click();
    await expectScreen(page, text);
    await page.locator('.terminal-tab.exited').waitFor();
    await page.keyboard.type('ls');
    expect(await app.calls('terminal_write')).toEqual([]);
  });

  it('shows the text after control sequences with counts in the billions, and keeps answering', async () => {
    const app = await open();
    const { page } = app;
    await openFirst(app);
    await emit(app, { type: 'output', data: 'before the counts\r\n' });
    await expectScreen(page, 'before the counts');
    // Scroll, insert and delete lines and characters, tab, move, set margins, repeat a character:
    // each count above what any screen shows, in both forms of the introducer.
    const counts = [...'STLMIZ@PXABCDEFGHdr', '1;4294967295r'].map((final) => `\x1b[4294967295${final}`).join('');
    // A character joined with thousands of marks, repeated.
    const marked = `a${'\u0301'.repeat(20000)}\x1b[4294967295b`;
    const output = `x\x1b[2147483647b${counts}\x9b4294967295S\x1b[4294967295:7L${marked}\x1b[H\x1b[2Jafter the counts\r\n$ `;
    // Cut inside the counts, as the shell's output may arrive.
    for (const [from, to] of [
      [0, 5],
      [5, 19],
      [19, 60],
      [60, 200],
      [200, output.length],
    ])
      await emit(app, { type: 'output', data: output.slice(from, to) });
    await until('the text after the counts', async () => (await screenText(page)).includes('after the counts'), 30000);
    await app.screenshot('terminal-huge-counts');

    // The page still answers: keys reach the shell, and the views switch.
    await page.keyboard.type('echo ok');
    await until('the keys', async () => (await written(app)) === 'echo ok', 30000);
    await page.getByRole('group', { name: 'Workspace views' }).last().getByRole('button', { name: 'Chat' }).click();
    await page.getByRole('region', { name: 'Terminal' }).waitFor({ state: 'hidden' });
    await showTerminal(page);
    await expectScreen(page, 'after the counts');
  });

  it('keeps its size within what the backend accepts', async () => {
    const app = await open();
    const { page } = app;
    await openFirst(app);
    await page.setViewportSize({ width: 14000, height: 800 });
    await until('the widest size', async () => (await app.calls('terminal_resize')).at(-1)?.args.cols === 1000);
    await page.setViewportSize({ width: 1200, height: 800 });
    await until('the size back', async () => ((await app.calls('terminal_resize')).at(-1)?.args.cols as number) < 200);
    const sizes = [...(await app.calls('terminal_open')), ...(await app.calls('terminal_resize'))].map((call) => call.args as { cols: number; rows: number });
    for (const { cols, rows } of sizes) {
      expect(cols).toBeGreaterThanOrEqual(2);
      expect(cols).toBeLessThanOrEqual(1000);
      expect(rows).toBeGreaterThanOrEqual(2);
      expect(rows).toBeLessThanOrEqual(500);
    }
  });
});

describe('tabs', () => {
  it.each([
    ['the selected tab in the middle: the next one moves in', 'Bash · api', 'Bash · api', ['Bash · web', 'Bash'], 'Bash'],
    ['the selected last tab: the new last one', 'Bash', 'Bash', ['Bash · web', 'Bash · api'], 'Bash · api'],
    ['a tab that is not selected: the selection stays', 'Bash', 'Bash · web', ['Bash · api', 'Bash'], 'Bash'],
  ])('closing %s', async (_name, selected, closed, left, after) => {
    const app = await open();
    const { page } = app;
    await openThree(app);
    await page.getByRole('tab', { name: selected, exact: true }).click();
    const ids = (await app.calls('terminal_open')).map((_call, index) => `t-${index + 1}`);
    const closedId = ids[['Bash · web', 'Bash · api', 'Bash'].indexOf(closed)];
    await page.getByRole('button', { name: `Close ${closed}`, exact: true }).click();
    expect(await page.getByRole('tab').allTextContents()).toEqual(left);
    expect(await selectedTab(page).textContent()).toBe(after);
    await until('the close', async () => (await app.calls('terminal_close')).length === 1);
    expect((await app.calls('terminal_close'))[0]!.args).toEqual({ id: closedId });
    // Only the selected tab's emulator shows.
    expect(await page.locator('.terminal-surface:not([hidden])').count()).toBe(1);
  });

  it('closing the only tab shows the empty state again', async () => {
    const app = await open();
    await openFirst(app);
    await app.page.getByRole('button', { name: 'Close Bash · web' }).click();
    await app.page.getByText('Open a terminal in web.').waitFor();
    expect(await app.page.getByRole('tab').count()).toBe(0);
  });

  it('keeps every emulator running while hidden, and recolours them all with the theme', async () => {
    const app = await open();
    const { page } = app;
    await openThree(app);
    await emit(app, { type: 'output', data: 'first tab output' }, 0);
    await page.getByRole('group', { name: 'Workspace views' }).last().getByRole('button', { name: 'Chat' }).click();
    await emit(app, { type: 'output', data: ' while hidden' }, 0);
    const backgrounds = () =>
      page.evaluate(() =>
        [...document.querySelectorAll('.terminal-surface .xterm-scrollable-element')].map((element) => getComputedStyle(element).backgroundColor),
      );
    expect(new Set(await backgrounds())).toEqual(new Set(['rgb(25, 23, 36)']));
    await app.fake((fake) => {
      fake.state.theme = 'rose-pine-dawn';
      fake.emit('workspace-changed', null);
    });
    await until('the new colours', async () => (await backgrounds()).every((colour) => colour === 'rgb(250, 244, 237)'));
    expect(await backgrounds()).toHaveLength(3);
    await showTerminal(page);
    await page.getByRole('tab', { name: 'Bash · web' }).click();
    await expectScreen(page, 'first tab output while hidden');
  });
});

describe('keys', () => {
  async function withClipboard(app: App) {
    await app.page.context().grantPermissions(['clipboard-read', 'clipboard-write'], { origin: new URL(app.page.url()).origin });
  }
  const clipboard = (page: Page) => page.evaluate(() => navigator.clipboard.readText());
  const setClipboard = (page: Page, text: string) => page.evaluate((text) => navigator.clipboard.writeText(text), text);

  it('Ctrl+C interrupts without a selection and copies with one; Ctrl+Shift+C leaves the clipboard alone with none', async () => {
    const app = await open();
    const { page } = app;
    await withClipboard(app);
    await openFirst(app);
    await emit(app, { type: 'output', data: 'release-notes.md  build\r\n$ ' });
    await expectScreen(page, 'release-notes.md');

    await page.keyboard.press('Control+c');
    await until('the interrupt', async () => (await written(app)) === '\x03');

    await setClipboard(page, 'kept');
    await page.keyboard.press('Control+Shift+C');
    await page.waitForTimeout(100);
    expect(await clipboard(page)).toBe('kept');

    await pointAt(page, 'build', (x, y) => page.mouse.dblclick(x, y));
    await page.keyboard.press('Control+c');
    await until('the copy', async () => (await clipboard(page)) === 'build');
    await page.keyboard.press('Control+c');
    await until('a second interrupt, the selection gone', async () => (await written(app)) === '\x03\x03');
  });

  it('Ctrl+V pastes; a paste over the limit shows the backend refusal, and later keys still go', async () => {
    const app = await open();
    const { page } = app;
    await withClipboard(app);
    await openFirst(app);
    await setClipboard(page, 'git status');
    await page.keyboard.press('Control+v');
    await until('the paste', async () => (await written(app)).includes('git status'));

    await setClipboard(page, 'x'.repeat(1_048_577));
    await page.keyboard.press('Control+v');
    await expectScreen(page, 'Paste less than 1 MiB at a time.');
    await page.keyboard.type('ok');
    await until('the keys after it', async () => (await written(app)).endsWith('ok'));
    expect(await page.locator('.terminal-tab.exited').count()).toBe(0);
  });

  it('opens http and https hyperlinks through the link opener only', async () => {
    const app = await open();
    const { page } = app;
    const dialogs: string[] = [];
    page.on('dialog', (dialog) => {
      dialogs.push(dialog.message());
      void dialog.dismiss();
    });
    let popups = 0;
    page.context().on('page', () => (popups += 1));
    await openFirst(app);
    const link = (uri: string, text: string) => `\x1b]8;;${uri}\x07${text}\x1b]8;;\x07`;
    await emit(app, { type: 'output', data: `${link('https://example.com/guide', 'the-guide')}  ${link('file:///etc/passwd', 'local-file')}\r\n` });
    await expectScreen(page, 'local-file');
    for (const text of ['local-file', 'the-guide'])
      await pointAt(page, text, async (x, y) => {
        // The emulator finds links under the pointer as it moves.
        await page.mouse.move(x - 4, y);
        await page.mouse.move(x, y);
        await page.mouse.click(x, y);
      });
    await until('the opener', async () => (await app.calls('plugin:opener|open_url')).length === 1);
    expect((await app.calls('plugin:opener|open_url')).map((call) => call.args)).toEqual([{ url: 'https://example.com/guide' }]);
    expect([dialogs, popups]).toEqual([[], 0]);
  });

  it('keeps hyperlinks the host would refuse from the link opener', async () => {
    const app = await open();
    const { page } = app;
    await openFirst(app);
    const link = (uri: string, text: string) => `\x1b]8;;${uri}\x07${text}\x1b]8;;\x07`;
    const links = [
      link('https://example.com/\u202Egpj.exe', 'flipped'),
      link('https://example.com/a b', 'spaced'),
      link('https://', 'hostless'),
      link('https://example.com@evil.example/', 'user'),
      link('https://example.com/guide', 'the-guide'),
    ];
    await emit(app, { type: 'output', data: `${links.join('  ')}\r\n` });
    await expectScreen(page, 'the-guide');
    for (const text of ['flipped', 'spaced', 'hostless', 'user', 'the-guide'])
      await pointAt(page, text, async (x, y) => {
        await page.mouse.move(x - 4, y);
        await page.mouse.move(x, y);
        await page.mouse.click(x, y);
      });
    await until('the opener', async () => (await app.calls('plugin:opener|open_url')).length > 0);
    expect((await app.calls('plugin:opener|open_url')).map((call) => call.args)).toEqual([{ url: 'https://example.com/guide' }]);
  });
});

describe('the browser preview', () => {
  it('offers PowerShell, and its tab ends at once with the reason', async () => {
    const app = await rig.preview();
    const { page } = app;
    await showTerminal(page);
    await page.getByText('Open a terminal in your home folder.').waitFor();
    await page.getByRole('button', { name: 'PowerShell', exact: true }).click();
    expect(await selectedTab(page).textContent()).toBe('PowerShell');
    await expectScreen(page, 'The desktop app is not running.');
    await page.locator('.terminal-tab.exited').waitFor();
  });
});

describe('the view in each theme', () => {
  it.each(['rose-pine', 'rose-pine-moon', 'rose-pine-dawn'])('%s', async (theme) => {
    const app = await open({ workspace: { ...workspace, theme } });
    const { page } = app;
    await until('the theme', async () => (await page.evaluate(() => document.documentElement.className)) === theme);
    await showTerminal(page);
    await page.getByText('Open a terminal in web.').waitFor();
    await app.screenshot(`terminal-empty-${theme}`);
    await openThree(app);
    await emit(app, { type: 'exit', code: 130 }, 1);
    const colours = [31, 32, 33, 34, 35, 36, 90].map((code) => `\x1b[${code}mcolour-${code}\x1b[0m`).join(' ');
    await emit(app, {
      type: 'output',
      data: `\x1b[1;32mada@lumavell\x1b[0m:\x1b[1;34m~\x1b[0m$ ls --color\r\n\x1b[1;34msrc\x1b[0m  \x1b[1;34mtests\x1b[0m  README.md  \x1b[1;32mbuild.sh\x1b[0m\r\n${colours}\r\n\x1b[1;32mada@lumavell\x1b[0m:\x1b[1;34m~\x1b[0m$ `,
    });
    await expectScreen(page, 'build.sh');
    await app.screenshot(`terminal-${theme}`);
    await page.getByRole('button', { name: 'New terminal' }).click();
    await page.getByRole('menuitem', { name: 'Bash' }).waitFor();
    await page.waitForTimeout(200);
    await app.screenshot(`terminal-menu-${theme}`);
  });
});
