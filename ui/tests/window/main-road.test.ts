// The whole program on its main road, in its real window against the real backend and the fake
// model gateway: a project with a git repository whose origin is a bare repository in a temp
// folder (set up with the git command line before the program starts); a streamed reply; a
// command the model runs once allowed; an edit the model makes once approved; the same file
// changed and saved in the files view; both changes staged, committed and pushed from the git
// view; a command in a terminal; a skill; the theme switched and every view seen in it; the
// window's close held by unsaved edits, then closed for real with no shell left behind.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { afterAll, expect, it } from 'vitest';
import type { WebElement } from 'selenium-webdriver';
import { By, Key, type Session } from './support/driver';
import { artifactDir, closeWindow, mainWindows, programPids, removeTempFolders, running, sleep, tempFolder, waitFor } from './support/program';
import { startProjectChat } from './support/projectChat';

afterAll(removeTempFolders);

const shot = (session: Session, name: string) => session.screenshot(path.join(artifactDir, `main-road-${name}.png`));

const git = (cwd: string, ...args: string[]) => execFileSync('git', args, { cwd, encoding: 'utf8' }).trim();

// XPath text literal; the road's texts hold no double quote.
const quoted = (text: string) => JSON.stringify(text);
// A control named `name` by its text or its label, as the driver's `button` finds it.
const control = (name: string) =>
  `//*[self::button or @role='button' or @role='menuitem' or @role='tab'][normalize-space(.)=${quoted(name)} or @aria-label=${quoted(name)}]`;
// The innermost element whose whole text is `words`.
const words = (text: string) => `//*[normalize-space(.)=${quoted(text)}][not(.//*[normalize-space(.)=${quoted(text)}])]`;

const shown = (session: Session, xpath: string, timeout?: number): Promise<WebElement> => session.shown(xpath, timeout);

const press = async (session: Session, name: string) => (await shown(session, control(name))).click();

// The keys go to the element that has the focus, as typed.
const type = (session: Session, ...keys: string[]) =>
  session.driver
    .actions()
    .sendKeys(...keys)
    .perform();
const withControl = (session: Session, key: string) => session.driver.actions().keyDown(Key.CONTROL).sendKeys(key).keyUp(Key.CONTROL).perform();

// The shown terminal's screen, one line per row.
const terminalScreen = (session: Session) =>
  session.page(async () => [...document.querySelectorAll('.terminal-surface:not([hidden]) .xterm-rows > div')].map((row) => (row.textContent ?? '').trimEnd()));

const rootClass = (session: Session) => session.page(async () => document.documentElement.className);

const original = ["export const status = 'draft';", '', 'export function greet(name: string): string {', '  return `Hello, ${name}!`;', '}', ''].join('\n');
const modelLine = "export const status = 'reviewed';";
const userLine = 'export const checked = true;';
const commitMessage = 'Review the greeting';

it('walks the main road: chat, command, edit, files, git and push, terminal, skill, theme, close guard', async () => {
  const home = tempFolder();
  const project = tempFolder('lumavell-road-project-');
  const remote = tempFolder('lumavell-road-remote-');
  const name = path.basename(project);
  const greeting = path.join(project, 'greeting.ts');

  git(remote, 'init', '--quiet', '--bare');
  git(project, 'init', '--quiet', '-b', 'main');
  git(project, 'config', 'user.name', 'Road Tester');
  git(project, 'config', 'user.email', 'road@example.com');
  fs.writeFileSync(path.join(project, 'README.md'), '# Greeting\n');
  fs.writeFileSync(greeting, original);
  git(project, 'add', '.');
  git(project, 'commit', '--quiet', '-m', 'Start the greeting');
  git(project, 'remote', 'add', 'origin', remote);
  git(project, 'push', '--quiet', '-u', 'origin', 'main');

  // The project and a conversation in it, with a reply streamed piece by piece.
  const { gateway, session, message } = await startProjectChat(home, project);
  try {
    await gateway.text(['Sure. ', 'The greeting lives in ', '`greeting.ts`', ' and its status is still draft.'], { delayMs: 300 });
    await message.sendKeys('Where is the greeting?');
    await message.sendKeys(Key.ENTER);
    await session.button('Stop response');
    await session.text('Responding…');
    await shot(session, 'chat-streaming');
    await session.text('Sure. The greeting lives in greeting.ts and its status is still draft.');
    await session.button('Send message');
    await shot(session, 'chat');

    // A command the model asks to run: allowed, it runs in the project and its output shows.
    const command = 'ls -1';
    await gateway.tools([{ name: 'run_command', input: { command } }], 'Listing the files.');
    await gateway.text(['There are ', 'two files.']);
    await waitFor('the composer', () => message.isEnabled());
    await message.sendKeys('Which files are there?');
    await message.sendKeys(Key.ENTER);
    const commandCard = await session.labelled('Run a command', 'alertdialog');
    expect(await commandCard.getText()).toContain(command);
    await shot(session, 'chat-command-permission');
    await (await commandCard.findElement(By.xpath(".//button[normalize-space(.)='Allow']"))).click();
    await session.gone(By.xpath("//*[@role='alertdialog']"));
    const commandTool = await (await session.text(`Run ${command}`)).findElement(By.xpath('./ancestor::details'));
    await session.driver.wait(
      async () => (await commandTool.findElements(By.xpath(".//*[@role='img'][@aria-label='Done']"))).length > 0,
      30000,
      'the command to end "Done"',
    );
    await (await commandTool.findElement(By.css('summary'))).click();
    await session.driver.wait(async () => /README\.md\s+greeting\.ts/.test(await commandTool.getText()), 15000, 'the listing in the tool card');
    await shown(session, words('There are two files.'), 30000);
    await shot(session, 'chat-command');

    // An edit the model makes through the edit tool, shown as a diff and approved.
    await gateway.tools(
      [{ name: 'edit_file', input: { path: 'greeting.ts', old_text: "export const status = 'draft';", new_text: modelLine } }],
      'Marking it reviewed.',
    );
    await gateway.text(['The greeting ', 'is marked reviewed.']);
    await waitFor('the composer', () => message.isEnabled());
    await message.sendKeys('Mark the greeting as reviewed');
    await message.sendKeys(Key.ENTER);
    const editCard = await session.labelled('Edit greeting.ts', 'alertdialog');
    const editText = await editCard.getText();
    expect(editText).toContain("-export const status = 'draft';");
    expect(editText).toContain(`+${modelLine}`);
    // The edit's own answers, not a command's.
    await editCard.findElement(By.xpath(".//button[normalize-space(.)='Allow edits for the rest of this chat']"));
    expect(fs.readFileSync(greeting, 'utf8')).toBe(original);
    await shot(session, 'chat-edit-permission');
    await (await editCard.findElement(By.xpath(".//button[normalize-space(.)='Allow']"))).click();
    await session.gone(By.xpath("//*[@role='alertdialog']"));
    const editTool = await (await session.text('Edit greeting.ts')).findElement(By.xpath('./ancestor::details'));
    await session.driver.wait(
      async () => (await editTool.findElements(By.xpath(".//*[@role='img'][@aria-label='Done']"))).length > 0,
      30000,
      'the edit to end "Done"',
    );
    await shown(session, words('The greeting is marked reviewed.'), 30000);
    const edited = original.replace("export const status = 'draft';", modelLine);
    expect(fs.readFileSync(greeting, 'utf8')).toBe(edited);
    await shot(session, 'chat-edit');

    const replies = await gateway.replies();
    expect(replies).toHaveLength(5);
    expect(JSON.stringify(replies[2]!.body.messages)).toContain('greeting.ts');

    // The edited file in the files view: a line added and saved with Ctrl+S.
    await press(session, 'Files');
    await press(session, 'Open folder');
    await (await shown(session, `//section[@aria-label='File browser']${control('greeting.ts')}`)).click();
    const lines = await shown(session, "//*[contains(@class,'code-editor')]//*[contains(@class,'view-lines')]", 30000);
    await session.driver.wait(async () => (await lines.getText()).includes(modelLine), 15000, 'the edited text in the editor');
    await lines.click();
    await withControl(session, Key.END);
    await type(session, userLine);
    await type(session, Key.ESCAPE);
    await type(session, Key.ENTER);
    await shown(session, words('Unsaved changes'));
    await withControl(session, 's');
    await shown(session, words('Saved'));
    const saved = `${edited}${userLine}\n`;
    await waitFor('the saved file', () => fs.readFileSync(greeting, 'utf8') === saved, 10000);
    await shot(session, 'files');

    // Both changes in the git view; staged, committed and pushed to the bare remote.
    await press(session, 'Git');
    await (await shown(session, `//section[@aria-label='Unstaged changes']//button[@title='greeting.ts']`)).click();
    const diff = await shown(session, "//pre[@aria-label='File diff']");
    await session.driver.wait(
      async () => {
        const text = await diff.getText();
        return text.includes(`+${modelLine}`) && text.includes(`+${userLine}`);
      },
      15000,
      'both changes in the diff',
    );
    expect(await diff.getText()).toContain("-export const status = 'draft';");
    await shot(session, 'git-changes');
    await press(session, 'Stage greeting.ts');
    await shown(session, `//section[@aria-label='Staged changes']//button[@title='greeting.ts']`);
    await (await session.field('Commit message')).sendKeys(commitMessage);
    await press(session, 'Commit 1 file');
    await shown(session, words('Working tree clean.'));
    await shown(session, words('1 commit ready to push.'));
    expect(git(project, 'log', '-1', '--format=%s')).toBe(commitMessage);
    expect(git(project, 'show', '--format=', 'HEAD:greeting.ts')).toBe(saved.trimEnd());
    const head = git(project, 'rev-parse', 'HEAD');
    await press(session, 'Push 1');
    await waitFor('the push to reach the bare remote', () => git(remote, 'rev-parse', 'refs/heads/main') === head, 30000);
    await shown(session, words('Your files match the latest commit.'));
    await shot(session, 'git-pushed');

    // A terminal in the project: the shell's id and a command's output.
    await press(session, 'Terminal');
    await shown(session, words(`Open a terminal in ${name}.`));
    await press(session, 'Bash');
    await shown(session, `//*[@role='tab'][normalize-space(.)=${quoted(`Bash · ${name}`)}]`);
    await shown(session, "//*[contains(@class,'terminal-surface')]//*[contains(@class,'xterm-rows')]");
    await type(session, 'echo SHELL=$$', Key.ENTER);
    await type(session, 'git --no-pager log -1 --format=%s', Key.ENTER);
    const screen = await waitFor('the output in the terminal', async () => {
      const rows = await terminalScreen(session);
      return rows.some((row) => /^SHELL=\d+$/.test(row)) && rows.includes(commitMessage) ? rows : null;
    });
    const shellPid = Number(/^SHELL=(\d+)$/.exec(screen.find((row) => /^SHELL=\d+$/.test(row))!)![1]);
    expect(running(shellPid)).toBe(true);
    await shot(session, 'terminal');

    // A skill.
    await press(session, 'Skills');
    await press(session, 'New skill');
    await session.dialog('New skill');
    await (await session.field('Instructions')).sendKeys('Review every change before it is committed.');
    const skillName = await session.field('Name');
    await skillName.sendKeys(Key.chord(Key.CONTROL, 'a'));
    await skillName.sendKeys('review');
    await press(session, 'Save skill');
    await session.text('Saved /review.');
    await session.gone(By.xpath("//*[@role='dialog']"));
    await shown(session, words('/review'));
    await shot(session, 'skills');

    // The theme, then every view seen in it.
    await press(session, 'Settings');
    await session.dialog('Make it yours');
    await (await shown(session, "//button[contains(@class,'theme-option')][.//*[starts-with(normalize-space(.), 'Rosé Pine Dawn')]]")).click();
    await waitFor('the Dawn theme', async () => (await rootClass(session)) === 'rose-pine-dawn');
    await shot(session, 'dawn-settings');
    await session.driver.actions().sendKeys(Key.ESCAPE).perform();
    await session.gone(By.xpath("//*[@role='dialog']"));
    await shot(session, 'dawn-skills');
    for (const [tab, view] of [
      ['Chat', 'chat'],
      ['Files', 'files'],
      ['Git', 'git'],
      ['Terminal', 'terminal'],
    ] as const) {
      await press(session, tab);
      await shown(session, `//*[@aria-label=${quoted(tab)}][@aria-pressed='true']`);
      // Lazily drawn parts (the editor's and the terminal's colours) settle.
      await sleep(500);
      await shot(session, `dawn-${view}`);
    }

    // Unsaved edits hold the window's close; discarding them lets it close for real.
    const [programPid] = await waitFor('the program', () => programPids(home));
    const [windowId] = await waitFor('the main window', () => mainWindows());
    await press(session, 'Files');
    const editorLines = await shown(session, "//*[contains(@class,'code-editor')]//*[contains(@class,'view-lines')]");
    // Keys and clicks in the editor start no clipboard write; copy and paste still go through.
    await session.page(async () => {
      const clipboard = navigator.clipboard as Clipboard & { writes?: number };
      const write = clipboard.write.bind(clipboard);
      clipboard.writes = 0;
      clipboard.write = (items) => {
        clipboard.writes! += 1;
        return write(items);
      };
    });
    await editorLines.click();
    await withControl(session, Key.END);
    await type(session, '// not kept');
    await shown(session, words('Unsaved changes'));
    await session.driver.actions().keyDown(Key.SHIFT).sendKeys(Key.HOME).keyUp(Key.SHIFT).perform();
    await withControl(session, 'c');
    await type(session, Key.END);
    await withControl(session, 'v');
    await session.driver.wait(async () => (await editorLines.getText()).includes('// not kept// not kept'), 15000, 'the pasted line');
    expect(await session.page(async () => (navigator.clipboard as Clipboard & { writes?: number }).writes)).toBe(0);
    closeWindow(windowId!);
    const guard = await session.dialog('Keep your changes?');
    expect(await guard.getText()).toContain('You have unsaved edits in greeting.ts.');
    await sleep(1000);
    expect(mainWindows()).toContain(windowId);
    expect(running(programPid!)).toBe(true);
    await shot(session, 'dawn-close-guard');
    // The window closes under the click, so the driver may lose the page before the click is
    // answered; what counts is that the window goes.
    const discard = await guard.findElement(By.xpath(".//button[normalize-space(.)='Discard edits']"));
    const clicked = discard.click().then(
      () => null,
      (error: unknown) => error,
    );
    await waitFor('the window to close', () => !mainWindows().includes(windowId!), 15000).catch(async (timedOut) => {
      throw (await clicked) ?? timedOut;
    });
    await clicked;
    await waitFor('the program to end', () => !running(programPid!), 15000);
    await waitFor("the terminal's shell to end", () => !running(shellPid), 10000);
    expect(programPids(home).filter(running)).toEqual([]);
    expect(fs.readFileSync(greeting, 'utf8')).toBe(saved);
  } catch (error) {
    // What the window showed when the road broke off.
    await shot(session, 'failed').catch(() => {});
    throw error;
  } finally {
    await session.stop();
    await gateway.stop();
    // A program still held open goes by its id, before its HOME is removed.
    const left = programPids(home).filter(running);
    for (const pid of left) process.kill(pid, 'SIGKILL');
    await waitFor('the program to end', () => !left.some(running));
  }
}, 300_000);
