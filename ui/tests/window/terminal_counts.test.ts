// A file of control sequences with counts in the billions printed with `cat` in the real
// program's terminal, through a real shell: the text after them shows, and the page keeps
// answering. The file is long enough to reach the page in several reads, so some sequences are
// cut between two messages, the two-byte form of the introducer among them.
import fs from 'node:fs';
import path from 'node:path';
import { afterAll, expect, it } from 'vitest';
import { By, Key, Session } from './support/driver';
import { artifactDir, removeTempFolders, tempFolder, waitFor } from './support/program';

afterAll(removeTempFolders);

const huge = '4294967295';

// The shown terminal's screen, one line per row.
const screenLines = (session: Session) =>
  session.page(async () => [...document.querySelectorAll('.terminal-surface:not([hidden]) .xterm-rows > div')].map((row) => (row.textContent ?? '').trimEnd()));

const type = (session: Session, ...keys: string[]) =>
  session.driver
    .actions()
    .sendKeys(...keys)
    .perform();

it('prints a file of huge counts with cat; the text after them shows and the page keeps answering', async () => {
  const folder = tempFolder('lumavell-counts-');
  const file = path.join(folder, 'counts.txt');
  // Scroll, insert and delete lines and characters, tab, move, set margins, repeat a character.
  const counts = `x\x1b[${huge}b${[...'STLMIZ@PXABCDEFGHdr'].map((final) => `\x1b[${huge}${final}`).join('')}\u009b${huge}S\x1b[1;${huge}r`;
  // And a character joined with thousands of marks, repeated.
  const marked = `a${'\u0301'.repeat(20000)}\x1b[${huge}b`;
  fs.writeFileSync(file, `${counts.repeat(400)}${marked}\x1b[H\x1b[2Jafter the counts\n`);
  expect(fs.statSync(file).size).toBeGreaterThan(4 * 16384);

  const session = await Session.start(tempFolder());
  try {
    await (await session.button('Terminal')).click();
    await (await session.button('Bash')).click();
    await waitFor('the prompt', async () => (await screenLines(session)).some((line) => line.trim() !== ''));
    await (await session.visible(By.css('.terminal-surface:not([hidden]) .xterm-screen'))).click();

    await type(session, `cat '${file}'`, Key.ENTER);
    await waitFor('the text after the counts', async () => (await screenLines(session)).includes('after the counts'), 60000);
    await session.screenshot(path.join(artifactDir, 'terminal-huge-counts.png'));

    // Still answering: a command typed now runs and its output shows.
    await type(session, 'echo still-$((6 * 7))', Key.ENTER);
    await waitFor('the next command', async () => (await screenLines(session)).includes('still-42'), 60000);
  } finally {
    await session.stop();
  }
});
