// Real X key events (xdotool, through the X server and the webview's input method) typed into the
// real program's terminal, and what the programs in it get: text from the input method once and
// as typed, wide characters counted as two cells, Tab for the shell, and a key that lets Tab move
// the focus out of the terminal.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { afterAll, afterEach, beforeEach, expect, it } from 'vitest';
import { By, Key, Session } from './support/driver';
import { artifactDir, mainWindows, removeTempFolders, tempFolder, waitFor } from './support/program';

afterAll(removeTempFolders);

let home = '';
let session: Session;

beforeEach(async () => {
  home = tempFolder();
  session = await Session.start(home);
  await (await session.button('Terminal')).click();
  await (await session.button('Bash')).click();
  await waitFor('the prompt', async () => (await screenLines()).some((line) => line.trim() !== ''));
  await (await session.visible(By.css('.terminal-surface:not([hidden]) .xterm-screen'))).click();
  // X key events go to the active window.
  xdotool('windowactivate', '--sync', await waitFor('the main window', () => mainWindows()[0]));
});

afterEach(async () => {
  await session.stop();
});

function xdotool(...args: string[]): void {
  const result = spawnSync('xdotool', args, { encoding: 'utf8' });
  if (result.status !== 0) throw new Error(`xdotool ${args.join(' ')}: ${result.stderr}`);
}

// The shown terminal's screen, one line per row.
const screenLines = () =>
  session.page(async () =>
    [...document.querySelectorAll('.terminal-surface:not([hidden]) .xterm-rows > div')].map((row) => (row.textContent ?? '').replace(/\u00a0/g, ' ').trimEnd()),
  );

const screenHasLine = async (line: string) => (await screenLines()).includes(line);

// Runs a command line in the shell; `marker` is printed once the command is under way, split in
// the command so that only its output matches.
async function run(command: string, marker: string) {
  const half = Math.ceil(marker.length / 2);
  await session.driver
    .actions()
    .sendKeys(`printf '%s\\n' "${marker.slice(0, half)}""${marker.slice(half)}"; ${command}`, Key.ENTER)
    .perform();
  await waitFor(marker, () => screenHasLine(marker));
}

// The focused element's accessible name, and whether it is in the shown terminal or elsewhere in
// the terminal view.
const focused = () =>
  session.page(async () => {
    const element = document.activeElement as HTMLElement | null;
    const name = element?.getAttribute('aria-label') ?? element?.textContent?.trim() ?? '';
    return { name, inTerminal: !!element?.closest('.terminal-surface'), inView: !!element?.closest('.terminal-panel') };
  });

it('sends text from the input method to the program once, as typed', async () => {
  const received = path.join(home, 'received');
  // The terminal in raw mode: every byte as it came, nothing erased or turned.
  await run(`stty raw -echo; cat > '${received}'`, 'READING');
  // xdotool types the accented letters and the emoji through keys it maps for them: the emoji
  // comes through the webview's input method as a composition it never started.
  const typed = 'héllo wörld 😀 ça va 🎉 fin.';
  xdotool('type', '--delay', '40', typed);
  await waitFor('the last character', () => fs.existsSync(received) && fs.readFileSync(received, 'utf8').endsWith('.'));
  expect(fs.readFileSync(received, 'utf8')).toBe(typed);
});

it('counts an emoji as two cells, as the program does', async () => {
  // The program prints an emoji and a letter at the start of a line and asks for the cursor.
  await run(`printf '\\r\\360\\237\\230\\200x\\033[6n'; IFS= read -rs -d R reply; printf '\\ncolumn %s\\n' "\${reply##*;}"`, 'ASKING');
  await waitFor('the answer', async () => (await screenLines()).some((line) => line.startsWith('column ')));
  expect((await screenLines()).filter((line) => line.startsWith('column '))).toEqual(['column 4']);
  expect(await screenHasLine('😀x')).toBe(true);
});

it('keeps Tab for the shell, and Ctrl+Shift+M lets Tab move the focus out and back', async () => {
  fs.writeFileSync(path.join(home, 'completion-target.txt'), '');
  const hint = await session.text('Ctrl+Shift+M toggles Tab focus');
  expect(await session.page(async () => document.querySelector('.terminal-surface:not([hidden]) textarea')!.getAttribute('aria-describedby'))).toBe(
    await hint.getAttribute('id'),
  );
  await session.screenshot(path.join(artifactDir, 'terminal-keys-hint.png'));

  // Tab completes in the shell.
  xdotool('type', '--delay', '40', 'ls complet');
  xdotool('key', 'Tab');
  xdotool('key', 'Return');
  await waitFor('the completed name', () => screenHasLine('completion-target.txt'));
  expect(await focused()).toMatchObject({ inTerminal: true });

  // Switched, Shift+Tab and Tab move the focus as everywhere else.
  xdotool('key', 'ctrl+shift+m');
  await session.text('Tab moves focus · Ctrl+Shift+M toggles Tab focus');
  xdotool('key', 'shift+Tab');
  await waitFor('the focus on the menu button', async () => (await focused()).name === 'New terminal');
  xdotool('key', 'Tab');
  await waitFor('the focus back in the terminal', async () => (await focused()).inTerminal);
  xdotool('key', 'Tab');
  // The terminal is the page's last control: the focus goes round to the first.
  await waitFor('the focus past the terminal', async () => !(await focused()).inView);
  expect((await focused()).name).not.toBe('');
  await session.screenshot(path.join(artifactDir, 'terminal-tab-moves-focus.png'));

  // Switched back, Tab completes again.
  await (await session.visible(By.css('.terminal-surface:not([hidden]) .xterm-screen'))).click();
  xdotool('key', 'ctrl+shift+m');
  await session.text('Ctrl+Shift+M toggles Tab focus');
  xdotool('type', '--delay', '40', 'echo complet');
  xdotool('key', 'Tab');
  xdotool('key', 'Return');
  await waitFor('the completed name again', async () => (await screenLines()).filter((line) => line === 'completion-target.txt').length === 2);
  expect(await focused()).toMatchObject({ inTerminal: true });
});
