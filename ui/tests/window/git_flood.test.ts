// A commit in the real window against a real repository whose pre-commit hook prints 20 MB to its
// error stream and fails: the window answers while the hook runs and after it, and the failure
// shows as a bounded message holding the output's beginning, its end and a count of the rest.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { afterAll, expect, it } from 'vitest';
import { By, type Session } from './support/driver';
import { artifactDir, removeTempFolders, tempFolder, waitFor } from './support/program';
import { startProjectChat } from './support/projectChat';

afterAll(removeTempFolders);

const shot = (session: Session, name: string) => session.screenshot(path.join(artifactDir, `git-flood-${name}.png`));
const git = (cwd: string, ...args: string[]) => execFileSync('git', args, { cwd, encoding: 'utf8' }).trim();

// Whole lines of 11 bytes.
const flood = 20_000_002;
const first = 'pre-commit: checking the staged files';
const last = 'pre-commit: 3 problems found';

// Half the flood, then a wait for the test's go-ahead (so the window can be tried while the hook
// still runs), then the other half.
const hook = (gate: string) => `#!/bin/sh
printf '%s\\n' '${first}' >&2
yes 'x123456789' | head -c ${flood / 2} >&2
: > '${gate}/waiting'
while [ ! -e '${gate}/go' ]; do sleep 0.1; done
yes 'x123456789' | head -c ${flood / 2} >&2
printf '%s\\n' '${last}' >&2
exit 1
`;

it('shows a bounded message for a hook that prints 20 MB, and the window answers throughout', async () => {
  const home = tempFolder();
  const project = tempFolder('lumavell-flood-project-');
  const gate = tempFolder('lumavell-flood-gate-');
  git(project, 'init', '--quiet', '-b', 'main');
  git(project, 'config', 'user.name', 'Flood Tester');
  git(project, 'config', 'user.email', 'flood@example.com');
  fs.writeFileSync(path.join(project, 'notes.txt'), 'first\n');
  git(project, 'add', '.');
  git(project, 'commit', '--quiet', '-m', 'Start');
  fs.writeFileSync(path.join(project, 'notes.txt'), 'second\n');
  git(project, 'add', '.');
  fs.writeFileSync(path.join(project, '.git/hooks/pre-commit'), hook(gate), { mode: 0o755 });

  const { gateway, session } = await startProjectChat(home, project);
  try {
    await (await session.button('Git')).click();
    await session.visible(By.xpath("//section[@aria-label='Staged changes']//button[@title='notes.txt']"));
    await (await session.field('Commit message')).sendKeys('Check the notes');
    await (await session.button('Commit 1 file')).click();

    // While the hook holds: the window opens and closes the settings.
    await waitFor('the hook to print its first half', () => fs.existsSync(path.join(gate, 'waiting')));
    await session.button('Committing…');
    await session.answers();
    await session.button('Committing…');
    fs.writeFileSync(path.join(gate, 'go'), '');

    const alert = await session.visible(By.xpath("//*[@role='alert'][contains(., 'bytes of output left out')]"), 60000);
    const seen = await session.page(async () => {
      const element = document.querySelector<HTMLElement>('[role=alert]')!;
      return {
        text: element.textContent ?? '',
        height: element.getBoundingClientRect().height,
        window: window.innerHeight,
        scrolls: element.scrollHeight > element.clientHeight,
      };
    });
    expect(seen.text.length).toBeLessThan(5000);
    expect(seen.text.startsWith(`${first}\nx123456789\n`)).toBe(true);
    expect(seen.text.endsWith(`x123456789\n${last}`)).toBe(true);
    const counted = /\n\[… ([\d,]+) bytes of output left out …\]\n/.exec(seen.text);
    expect(counted).not.toBeNull();
    const leftOut = Number(counted![1].replaceAll(',', ''));
    // Everything the hook printed is shown or counted, but for the trimmed last line feed.
    expect(seen.text.length - counted![0].length + leftOut + 1).toBe(first.length + 1 + flood + last.length + 1);
    expect(seen.height).toBeLessThanOrEqual(seen.window * 0.3 + 1);
    expect(seen.scrolls).toBe(true);
    expect(await alert.getAttribute('tabindex')).toBe('0');
    expect(await (await session.field('Commit message')).getAttribute('value')).toBe('Check the notes');
    await shot(session, 'message');
    expect(git(project, 'log', '--format=%s')).toBe('Start');

    // After it: the views switch, and the git view reads the repository again.
    await (await session.button('Chat')).click();
    await session.field('Message');
    await (await session.button('Git')).click();
    await session.visible(By.xpath("//section[@aria-label='Staged changes']//button[@title='notes.txt']"));
  } finally {
    await session.stop();
    await gateway.stop();
  }
});
