// Selects and checkboxes as WebKit draws them in the program's window, in each theme: the model
// picker, the git view's branch picker, the rename dialog's project select and the task-list
// checkboxes of a reply wear the theme's colours, never the toolkit's grey; focus rings in the
// sidebar are drawn whole. Screenshots of each are kept.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { afterAll, expect, it } from 'vitest';
import { By, Key, type Session } from './support/driver';
import { artifactDir, pixel, removeTempFolders, tempFolder, waitFor } from './support/program';
import { startProjectChat } from './support/projectChat';

afterAll(removeTempFolders);

const themes = [
  ['rose-pine', 'Rosé Pine Main'],
  ['rose-pine-moon', 'Rosé Pine Moon'],
  ['rose-pine-dawn', 'Rosé Pine Dawn'],
] as const;

const git = (cwd: string, ...args: string[]) => execFileSync('git', args, { cwd, encoding: 'utf8' }).trim();

interface Look {
  appearance: string;
  background: string;
  image: string;
  color: string;
  border: string;
  borderWidth: string;
}

// The computed look of the first element `selector` matches among the shown ones.
const look = (session: Session, selector: string) =>
  session.page(async (selector: string) => {
    const element = [...document.querySelectorAll<HTMLElement>(selector)].find((candidate) => candidate.getClientRects().length > 0);
    if (!element) throw new Error(`nothing shown for ${selector}`);
    const style = getComputedStyle(element);
    return {
      appearance: style.getPropertyValue('appearance') || style.getPropertyValue('-webkit-appearance'),
      background: style.backgroundColor,
      image: style.backgroundImage,
      color: style.color,
      border: style.borderTopColor,
      borderWidth: style.borderTopWidth,
    } satisfies Look;
  }, selector);

// A theme variable as the engine resolves it, in the form computed styles use.
const colour = (session: Session, variable: string) =>
  session.page(async (variable: string) => {
    const probe = document.createElement('div');
    probe.style.color = `var(${variable})`;
    document.body.append(probe);
    const value = getComputedStyle(probe).color;
    probe.remove();
    return value;
  }, variable);

const hex = (rgb: string) =>
  rgb
    .match(/\d+/g)!
    .slice(0, 3)
    .map((part) => Number(part).toString(16).padStart(2, '0'))
    .join('');

// The select's arrow is drawn by the page in the text's colour, and nothing of the toolkit's box.
function expectThemedSelect(select: Look, text: string) {
  expect(select.appearance).toBe('none');
  expect(select.color).toBe(text);
  expect(select.image).toContain('linear-gradient');
}

// Until the arriving dialog and every transition have ended.
const settled = (session: Session) =>
  session.page(async () => {
    await Promise.all(document.getAnimations().map((animation) => animation.finished));
  });

const rect = (session: Session, selector: string) =>
  session.page(async (selector: string) => {
    const box = document.querySelector(selector)!.getBoundingClientRect();
    return { left: box.left, right: box.right, top: box.top, bottom: box.bottom };
  }, selector);

it('draws selects and checkboxes in the colours of each theme', async () => {
  const home = tempFolder();
  const project = tempFolder('lumavell-controls-project-');
  const name = path.basename(project);
  git(project, 'init', '--quiet', '-b', 'main');
  git(project, 'config', 'user.name', 'Look Tester');
  git(project, 'config', 'user.email', 'look@example.com');
  fs.writeFileSync(path.join(project, 'notes.md'), '# Notes\n');
  git(project, 'add', '.');
  git(project, 'commit', '--quiet', '-m', 'Start');
  git(project, 'branch', 'feature/login');

  const { gateway, session, message } = await startProjectChat(home, project);
  const shot = (what: string) => session.screenshot(path.join(artifactDir, `themed-controls-${what}.png`));
  try {
    await gateway.text(['Here is the plan:\n\n', '- [x] Write the tests\n', '- [ ] Ship the release\n']);
    await message.sendKeys('What is left?');
    await message.sendKeys(Key.ENTER);
    await session.text('Ship the release');
    await session.button('Send message');

    for (const [theme, label] of themes) {
      if (theme !== 'rose-pine') {
        await (await session.button('Settings')).click();
        await session.dialog('Make it yours');
        await (
          await session.visible(By.xpath(`//button[contains(@class,'theme-option')][.//*[starts-with(normalize-space(.), ${JSON.stringify(label)})]]`))
        ).click();
        await waitFor(`the ${theme} theme`, async () => (await session.page(async () => document.documentElement.className)) === theme);
        await session.driver.actions().sendKeys(Key.ESCAPE).perform();
        await session.gone(By.xpath("//*[@role='dialog']"));
        // The dialog gives the focus back to its button a moment after it has gone.
        await waitFor(
          'the focus back on Settings',
          async () => (await session.page(async () => document.activeElement?.getAttribute('aria-label') ?? '')) === 'Settings',
        );
      }
      const [background, foreground, muted, primary, input, ring] = await Promise.all(
        ['--background', '--foreground', '--muted-foreground', '--primary', '--input', '--ring'].map((variable) => colour(session, variable)),
      );

      // The model picker: muted text, no box of its own; the task list's boxes themed.
      const picker = await look(session, 'select[aria-label="Model"]');
      expectThemedSelect(picker, muted!);
      expect(picker.background).toBe('rgba(0, 0, 0, 0)');
      expect(picker.borderWidth).toBe('0px');
      const [done, open] = await Promise.all([
        look(session, '.task-list-item input[type="checkbox"]:checked'),
        look(session, '.task-list-item input[type="checkbox"]:not(:checked)'),
      ]);
      for (const box of [done, open]) expect(box.appearance).toBe('none');
      expect(done.background).toBe(primary);
      expect(done.border).toBe(primary);
      expect(open.background).toBe(background);
      expect(open.border).toBe(input);
      await settled(session);
      await shot(`chat-${theme}`);

      // The "+" of the project's group, reached by the keyboard: its ring is drawn whole, though
      // the conversation list scrolls.
      await session.page(async () => (document.querySelector('button[aria-label="Add project folder"]') as HTMLElement).focus());
      await session.driver.actions().sendKeys(Key.TAB, Key.TAB).perform();
      const plus = `button[aria-label="New conversation in ${name}"]`;
      await waitFor(
        'the focus on the group button',
        async () => (await session.page(async () => document.activeElement?.getAttribute('aria-label') ?? '')) === `New conversation in ${name}`,
      );
      const box = await rect(session, plus);
      const screen = path.join(artifactDir, `themed-controls-plus-${theme}.png`);
      await session.screenshot(screen);
      const middle = Math.round((box.top + box.bottom) / 2);
      const centre = Math.round((box.left + box.right) / 2);
      // The ring lies 3 to 5 px outside the button, on every side.
      for (const [x, y] of [
        [Math.round(box.right) + 4, middle],
        [Math.round(box.left) - 5, middle],
        [centre, Math.round(box.top) - 5],
        [centre, Math.round(box.bottom) + 4],
      ] as const)
        expect(pixel(screen, x, y)).toBe(hex(ring!));
      // The next stop, the conversation's row: its ring lies inside the row.
      await session.driver.actions().sendKeys(Key.TAB).perform();
      await waitFor('the focus on the row', async () => (await session.page(async () => document.activeElement?.textContent ?? '')) === 'What is left?');
      const row = await rect(session, '.conversation-item');
      const rowShot = path.join(artifactDir, `themed-controls-row-${theme}.png`);
      await session.screenshot(rowShot);
      expect(pixel(rowShot, Math.round(row.left) + 1, Math.round((row.top + row.bottom) / 2))).toBe(hex(ring!));
      expect(pixel(rowShot, Math.round((row.left + row.right) / 2), Math.round(row.bottom) - 1)).toBe(hex(ring!));

      // The search field: one rounded ring, its field drawing none of its own.
      await (await session.button('Search conversations')).click();
      await waitFor(
        'the search field',
        async () => (await session.page(async () => document.activeElement?.getAttribute('aria-label') ?? '')) === 'Search conversations',
      );
      const searchShot = path.join(artifactDir, `themed-controls-search-${theme}.png`);
      await session.screenshot(searchShot);
      const field = await rect(session, '#conversation-search');
      const inner = await rect(session, '#conversation-search input');
      expect(pixel(searchShot, Math.round(field.left) + 40, Math.round(field.top))).toBe(hex(ring!));
      expect(pixel(searchShot, Math.round(inner.right) + 4, Math.round((inner.top + inner.bottom) / 2))).not.toBe(hex(ring!));
      expect(await session.page(async () => getComputedStyle(document.activeElement!).outlineStyle)).toBe('none');
      await session.driver.actions().sendKeys(Key.ESCAPE).perform();
      await session.gone(By.id('conversation-search'));

      // The rename dialog's project select.
      await (await session.button('Rename conversation')).click();
      await session.dialog('Rename conversation');
      const projectSelect = await look(session, '#conversation-project');
      expectThemedSelect(projectSelect, foreground!);
      expect(projectSelect.background).toBe(background);
      expect(projectSelect.border).toBe(input);
      await settled(session);
      await shot(`rename-${theme}`);
      await session.driver.actions().sendKeys(Key.ESCAPE).perform();
      await session.gone(By.xpath("//*[@role='dialog']"));

      // The git view's branch picker.
      await (await session.button('Git')).click();
      const branch = await session.field('Branch');
      await waitFor('the branch', async () => (await branch.getAttribute('value')) === 'main');
      const branchSelect = await look(session, 'select[aria-label="Branch"]');
      expectThemedSelect(branchSelect, foreground!);
      expect(branchSelect.background).toBe(background);
      expect(branchSelect.border).toBe(input);
      await shot(`git-${theme}`);
      await (await session.button('Chat')).click();
      await session.field('Message');
    }
  } catch (error) {
    await shot('failed').catch(() => {});
    throw error;
  } finally {
    await session.stop();
    await gateway.stop();
  }
});
