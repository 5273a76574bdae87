// Outsized texts in the real window against the real backend and the fake model gateway: a
// command holding 5,000 invisible characters, which the backend refuses to run, named by its tool
// card with the run as one counted name; an edit of a file holding a line of 5,000 of them, whose
// question shows that line the same way; and a diff of nearly 256 KiB of one-character lines in the git view, drawn a part
// at a time and scrolled to its end from the keyboard.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { afterAll, expect, it } from 'vitest';
import { By, Key, type Session } from './support/driver';
import { artifactDir, removeTempFolders, tempFolder, waitFor } from './support/program';
import { startProjectChat } from './support/projectChat';

afterAll(removeTempFolders);

const shot = (session: Session, name: string) => session.screenshot(path.join(artifactDir, `long-text-${name}.png`));
const git = (cwd: string, ...args: string[]) => execFileSync('git', args, { cwd, encoding: 'utf8' }).trim();

// In the page: the elements and characters inside the element matching `selector`.
const drawn = (session: Session, selector: string) =>
  session.page(async (selector: string) => {
    const element = document.querySelector(selector);
    return { elements: element?.querySelectorAll('*').length ?? -1, characters: element?.textContent?.length ?? -1 };
  }, selector);

it('draws outsized commands and diffs a part at a time', async () => {
  const home = tempFolder();
  const project = tempFolder('lumavell-long-project-');
  git(project, 'init', '--quiet', '-b', 'main');
  git(project, 'config', 'user.name', 'Long Tester');
  git(project, 'config', 'user.email', 'long@example.com');
  fs.writeFileSync(path.join(project, 'big.txt'), 'start\n');
  fs.writeFileSync(path.join(project, 'notes.txt'), `a${'\u200B'.repeat(5000)}b\nstart\n`);
  git(project, 'add', '.');
  git(project, 'commit', '--quiet', '-m', 'Start');
  fs.writeFileSync(path.join(project, 'big.txt'), `${'x\n'.repeat(80_000)}the end\n`);

  const { gateway, session, message } = await startProjectChat(home, project);
  try {
    // The refused command's card names the run once, with its count, also in its tooltip.
    const command = `echo a${'\u200B'.repeat(5000)}b`;
    await gateway.tools([{ name: 'run_command', input: { command } }], 'Echoing.');
    await gateway.text(['Refused.']);
    await message.sendKeys('Echo it');
    await message.sendKeys(Key.ENTER);
    const label = await session.text('Run echo a⟨U+200B ×5,000⟩b');
    expect(await label.getAttribute('title')).toBe('Run echo a⟨U+200B ×5,000⟩b');
    await session.text('Refused.');

    // The edit question shows the run in the file the same way.
    await gateway.tools([{ name: 'edit_file', input: { path: 'notes.txt', old_text: 'start', new_text: 'done' } }], 'Editing.');
    await waitFor('the composer', () => message.isEnabled());
    await message.sendKeys('Edit the notes');
    await message.sendKeys(Key.ENTER);
    const card = await session.labelled('Edit notes.txt', 'alertdialog');
    expect(await (await card.findElement(By.css('.diff-removed'))).getText()).toBe('-start');
    expect(await (await card.findElement(By.xpath(".//span[contains(., '⟨U+200B ×5,000⟩')]"))).getText()).toBe(' a⟨U+200B ×5,000⟩b');
    expect((await drawn(session, '.permission-detail')).elements).toBeLessThan(30);
    await shot(session, 'permission');
    await (await card.findElement(By.xpath(".//button[normalize-space(.)='Deny']"))).click();
    // Denied: the reply ends there.
    await waitFor('the composer', () => message.isEnabled());

    // The git view: the diff drawn in part, its last line reached with End.
    await (await session.button('Git')).click();
    await (await session.visible(By.xpath("//section[@aria-label='Unstaged changes']//button[@title='big.txt']"))).click();
    await session.visible(By.xpath("//pre[@aria-label='File diff']"));
    await session.visible(By.xpath("//pre[@aria-label='File diff']//span[@class='diff-hunk']"));
    expect((await drawn(session, '.git-diff')).elements).toBeLessThan(300);
    await session.page(async () => (document.querySelector('.git-diff') as HTMLElement).focus());
    await waitFor('the last line in view', async () => {
      const seen = await session.page(async () => {
        const pane = document.querySelector('.git-diff')!.getBoundingClientRect();
        const last = [...document.querySelectorAll('.git-diff .diff-added')].find((line) => line.textContent === '+the end\n');
        const box = last?.getBoundingClientRect();
        return !!box && box.top >= pane.top && box.bottom <= pane.bottom;
      });
      if (!seen) await session.driver.actions().sendKeys(Key.END).perform();
      return seen;
    });
    expect((await drawn(session, '.git-diff')).elements).toBeLessThan(300);
    await shot(session, 'git-end');
  } finally {
    await session.stop();
    await gateway.stop();
  }
});
