// A file on disk whose lines end in CRLF, LF and lone CR, edited in the files view of the real
// program and saved with Ctrl+S: the file's bytes change only where the keys went.
import fs from 'node:fs';
import path from 'node:path';
import { afterAll, expect, it } from 'vitest';
import { By, Key, Session } from './support/driver';
import { artifactDir, programPids, removeTempFolders, running, tempFolder, waitFor } from './support/program';

afterAll(removeTempFolders);

const keys = (session: Session, ...typed: string[]) =>
  session.driver
    .actions()
    .sendKeys(...typed)
    .perform();
const withControl = (session: Session, key: string) => session.driver.actions().keyDown(Key.CONTROL).sendKeys(key).keyUp(Key.CONTROL).perform();

it('a key typed into a file of mixed line ends and saved with Ctrl+S changes only its own line on disk', async () => {
  const home = tempFolder();
  const project = tempFolder('lumavell-line-ends-project-');
  const file = path.join(project, 'mixed.txt');
  fs.writeFileSync(file, 'one\r\ntwo\nthree\rfour\r\n');

  const session = await Session.start(home, { LUMAVELL_TEST_PICK: project });
  try {
    await (await session.button('Files')).click();
    await (await session.button('Open folder')).click();
    await (await session.visible(By.xpath("//section[@aria-label='File browser']//button[normalize-space(.)='mixed.txt']"))).click();
    const lines = await session.visible(By.css('.code-editor .view-lines'), 30000);
    await session.driver.wait(async () => (await lines.getText()).includes('four'), 15000, 'the file in the editor');
    await session.text('UTF-8 · 21 bytes');

    // The file on disk once the save state says it was saved.
    const saved = async (bytes: string) => {
      await withControl(session, 's');
      await session.text('Saved');
      expect(fs.readFileSync(file)).toEqual(Buffer.from(bytes));
    };

    await lines.click();
    await withControl(session, Key.HOME);
    await keys(session, Key.ARROW_DOWN, 'x');
    await session.text('Unsaved changes');
    await session.text('UTF-8 · 22 bytes');
    await saved('one\r\nxtwo\nthree\rfour\r\n');

    // A new line after the line that ends in a lone CR ends in one too.
    await keys(session, Key.ARROW_DOWN, Key.END, Key.ENTER, 'y');
    await session.text('Unsaved changes');
    await saved('one\r\nxtwo\nthree\ry\rfour\r\n');
    await session.screenshot(path.join(artifactDir, 'line-ends-saved.png'));
  } finally {
    await session.stop();
    // A program still held open goes by its id, before its HOME is removed.
    const left = programPids(home).filter(running);
    for (const pid of left) process.kill(pid, 'SIGKILL');
    await waitFor('the program to end', () => !left.some(running));
  }
}, 180_000);
