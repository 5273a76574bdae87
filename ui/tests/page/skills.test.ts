// The skills view over the fake backend's in-memory skills: writing, editing, switching on,
// deleting and importing skills as a user does.
import type { Locator, Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { pageRig, until, type App, type OpenOptions } from './support/app';

const rig = pageRig();

interface SkillFixture {
  id: string;
  name: string;
  description: string;
  instructions: string;
  alwaysOn: boolean;
  updatedAt: string;
}

const skill = (name: string, instructions: string, description = '', alwaysOn = false): SkillFixture => ({
  id: `skill-${name}`,
  name,
  description,
  instructions,
  alwaysOn,
  updatedAt: '2026-12-01T08:00:00.000Z',
});

const starter = [
  skill('verify-work', 'Before you say a change is done, run the tests and tell me what you ran.', 'Run the tests before calling it done'),
  skill('plain-english', 'Explain in plain English.\nAvoid jargon unless I use it first.'),
];

// The skill folders the screenshots show.
const lookFiles = {
  '/home/ada/.claude/skills/review/SKILL.md': '---\nname: Review Code\ndescription: Reads the diff before commenting\n---\nRead the whole diff first.',
  '/home/ada/.claude/skills/verify-work/SKILL.md': 'Run the tests.',
  '/home/ada/.claude/skills/release/SKILL.md': '---\nname: release-notes\n---\nWrite release notes from the log.',
  '/home/ada/.claude/skills/huge/SKILL.md': null,
};

// What the fake's skill folders hold besides the stored skills (see fake-workspace.js).
interface Files {
  skillFiles?: Record<string, string | null>;
  pickedSkillFolder?: string | null;
  pickedSkillFiles?: string[] | null;
}

async function openSkills(skills: SkillFixture[] = [], files: Files = {}, options: OpenOptions = {}): Promise<App> {
  const app = await rig.desktop({
    ...options,
    workspace: { ...options.workspace, skills },
    setup: (fake, data) => Object.assign(fake.state, data),
    data: files,
  });
  await app.page.getByRole('button', { name: 'Skills', exact: true }).click();
  await app.page.getByRole('region', { name: 'Skills' }).waitFor();
  return app;
}

const view = (page: Page) => page.getByRole('region', { name: 'Skills' });
const card = (page: Page, name: string) =>
  view(page)
    .getByRole('listitem')
    .filter({ has: page.getByText(`/${name}`, { exact: true }) });
const cardNames = (page: Page) => view(page).locator('.skill-card code').allTextContents();
const editor = (page: Page, title = 'New skill') => page.getByRole('dialog', { name: title });
const focusedId = (page: Page) => page.evaluate(() => document.activeElement?.id ?? '');
// The focus lands where it should, however long the page takes to move it.
const expectFocusOn = (page: Page, name: string) => expect.poll(() => currentFocus(page), { timeout: 15000 }).toBe(name);
const currentFocus = (page: Page) =>
  page.evaluate(() => {
    const element = document.activeElement as HTMLInputElement | null;
    const label = element?.labels?.[0]?.textContent ?? element?.textContent;
    return element?.getAttribute('aria-label') ?? label?.trim() ?? '';
  });

async function expectText(locator: Locator, text: string) {
  await until(`"${text}"`, async () => ((await locator.textContent()) ?? '').includes(text));
}

describe('writing a skill', () => {
  it('proposes the name from the instructions and saves it', async () => {
    const app = await openSkills();
    const { page, calls } = app;
    await view(page).getByText('No skills yet. Create one, or import the skills you already use with Claude Code or Codex.').waitFor();
    await app.screenshot('skills-empty');
    expect(await view(page).getByRole('status').count()).toBe(0);

    await view(page).getByRole('button', { name: 'New skill' }).click();
    const dialog = editor(page);
    await dialog.getByText('Tell Lumavell what to do. Pasting a whole SKILL.md fills in everything.').waitFor();
    expect(await focusedId(page)).toBe('skill-instructions');
    await dialog.getByText('Picked from your instructions. Change it if you like.').waitFor();
    const save = dialog.getByRole('button', { name: 'Save skill' });
    expect(await save.isDisabled()).toBe(true);

    await page.keyboard.type('Fix the Tests, then commit');
    expect(await dialog.getByLabel('Name').inputValue()).toBe('fix-the-tests');
    await save.click();
    await view(page).getByRole('status').filter({ hasText: 'Saved /fix-the-tests.' }).waitFor();
    await dialog.waitFor({ state: 'detached' });
    expect((await calls('save_skill')).map((call) => call.args)).toEqual([
      { skill: { id: null, name: 'fix-the-tests', description: '', instructions: 'Fix the Tests, then commit' } },
    ]);
    expect(await cardNames(page)).toEqual(['/fix-the-tests']);
    await expectText(card(page, 'fix-the-tests'), 'Fix the Tests, then commit');
    await view(page).getByText('No skills are always on.').waitFor();

    // Opening the editor again clears the notice.
    await view(page).getByRole('button', { name: 'New skill' }).click();
    await editor(page).waitFor();
    expect(await view(page).getByText('Saved /fix-the-tests.').count()).toBe(0);
  });

  it('stops following the instructions once the name is typed, and keeps to the limits', async () => {
    const { page } = await openSkills();
    await view(page).getByRole('button', { name: 'New skill' }).click();
    const dialog = editor(page);
    const instructions = dialog.getByLabel('Instructions');
    const name = dialog.getByLabel('Name');
    const save = dialog.getByRole('button', { name: 'Save skill' });

    await instructions.fill('## Review PR #12\nLook at every file.');
    expect(await name.inputValue()).toBe('review-pr-12');
    await instructions.fill('- * Check the build');
    expect(await name.inputValue()).toBe('check-the-build');

    // What the name field keeps of each typed text.
    for (const [typed, kept] of [
      ['My Skill!', 'my-skill-'],
      ['--a', 'a'],
      ['Ship_it now', 'ship-it-now'],
      ['x'.repeat(70), 'x'.repeat(64)],
    ] as const) {
      await name.fill('');
      await name.pressSequentially(typed);
      expect(await name.inputValue(), typed).toBe(kept);
    }
    await name.fill('');
    await name.pressSequentially('my-check');
    await dialog.getByText('Type /my-check at the start of a message to use it once.').waitFor();
    await instructions.fill('Something else entirely');
    expect(await name.inputValue()).toBe('my-check');

    // Save needs a name and instructions that are not blank.
    await name.fill('');
    await dialog.getByText('Type /name at the start of a message to use it once.').waitFor();
    expect(await save.isDisabled()).toBe(true);
    await name.pressSequentially('ok');
    expect(await save.isDisabled()).toBe(false);
    await instructions.fill('   \n  ');
    expect(await save.isDisabled()).toBe(true);

    // The length limits hold while typing.
    for (const [field, limit] of [
      [instructions, 20_000],
      [dialog.getByLabel('Short description optional'), 300],
    ] as const) {
      await field.fill('');
      await field.focus();
      await page.keyboard.insertText('y'.repeat(limit + 5));
      expect((await field.inputValue()).length).toBe(limit);
    }
  });

  it.each([
    [
      'fills every field from the header',
      '---\nname: Review Code\ndescription: "Reads the whole diff"\n---\nRead the whole diff before you comment.',
      'review-code',
      'Reads the whole diff',
      'Read the whole diff before you comment.',
      'Type /review-code at the start of a message to use it once.',
    ],
    [
      'proposes the name when the header has none',
      '---\ndescription: Checks twice\n---\nCheck the build twice, then report.',
      'check-the-build',
      'Checks twice',
      'Check the build twice, then report.',
      'Picked from your instructions. Change it if you like.',
    ],
  ])('a pasted SKILL.md %s', async (_name, text, name, description, instructions, hint) => {
    const { page, calls } = await openSkills();
    await view(page).getByRole('button', { name: 'New skill' }).click();
    const dialog = editor(page);
    expect(await paste(dialog.getByLabel('Instructions'), text)).toBe(true);
    await until('the parsed skill', async () => (await dialog.getByLabel('Instructions').inputValue()) === instructions);
    expect((await calls('parse_skill_text')).map((call) => call.args)).toEqual([{ text }]);
    expect(await dialog.getByLabel('Name').inputValue()).toBe(name);
    expect(await dialog.getByLabel('Short description optional').inputValue()).toBe(description);
    await dialog.getByText(hint).waitFor();
  });

  it('pastes a SKILL.md as text into instructions that hold text', async () => {
    const { page, calls } = await openSkills();
    await view(page).getByRole('button', { name: 'New skill' }).click();
    const field = editor(page).getByLabel('Instructions');
    await field.fill('Already here');
    expect(await paste(field, '---\nname: x\n---\nbody')).toBe(false);
    expect(await paste(field, 'Plain text, no header')).toBe(false);
    await page.waitForTimeout(100);
    expect(await calls('parse_skill_text')).toEqual([]);
  });

  it('shows a refused save in the editor, which stays open', async () => {
    const { page } = await openSkills(starter);
    await view(page).getByRole('button', { name: 'New skill' }).click();
    const dialog = editor(page);
    await dialog.getByLabel('Instructions').fill('Check twice.');
    await dialog.getByLabel('Name').fill('verify-work');
    await dialog.getByRole('button', { name: 'Save skill' }).click();
    await dialog.getByRole('alert').filter({ hasText: 'You already have a skill named verify-work. Pick another name.' }).waitFor();
    expect(await view(page).getByRole('alert').count()).toBe(0);
    // Closing forgets the failure.
    await dialog.getByRole('button', { name: 'Cancel' }).click();
    await dialog.waitFor({ state: 'detached' });
    expect(await view(page).getByRole('alert').count()).toBe(0);
    expect(await cardNames(page)).toEqual(['/plain-english', '/verify-work']);
  });
});

// Dispatches a paste of `text`; answers whether the page took it over.
function paste(field: Locator, text: string): Promise<boolean> {
  return field.evaluate((element, pasted) => {
    const data = new DataTransfer();
    data.setData('text/plain', pasted);
    const event = new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true });
    element.dispatchEvent(event);
    return event.defaultPrevented;
  }, text);
}

describe('the list', () => {
  it('switches a skill on and off, and shows the summary', async () => {
    const { page, calls } = await openSkills(starter);
    await view(page).getByText('No skills are always on.').waitFor();
    expect(await cardNames(page)).toEqual(['/plain-english', '/verify-work']);
    // The description, or else the first line of the instructions.
    await expectText(card(page, 'verify-work'), 'Run the tests before calling it done');
    expect(await card(page, 'plain-english').locator('.skill-description').textContent()).toBe('Explain in plain English.');

    const verify = card(page, 'verify-work').getByRole('switch', { name: 'Always on' });
    expect(await verify.getAttribute('aria-checked')).toBe('false');
    await verify.click();
    await view(page).getByText('1 always on · used in every message').waitFor();
    expect(await verify.getAttribute('aria-checked')).toBe('true');
    expect(await card(page, 'verify-work').getAttribute('class')).toContain('on');
    await card(page, 'plain-english').getByRole('switch').click();
    await view(page).getByText('2 always on · used in every message').waitFor();
    await verify.click();
    await view(page).getByText('1 always on · used in every message').waitFor();
    expect((await calls('set_skill_always_on')).map((call) => call.args)).toEqual([
      { id: 'skill-verify-work', alwaysOn: true },
      { id: 'skill-plain-english', alwaysOn: true },
      { id: 'skill-verify-work', alwaysOn: false },
    ]);
  });

  it('shows the backend refusing an always-on skill that is too long, with the switch still off', async () => {
    const { page } = await openSkills([skill('big', 'x'.repeat(59_995), '', true), skill('small', 'Keep it short, please.')]);
    const small = card(page, 'small').getByRole('switch');
    await small.click();
    const alert = view(page).getByRole('alert');
    await expectText(alert, 'Your always-on skills are too long to send with every message. Turn one off or shorten it.');
    expect(await small.getAttribute('aria-checked')).toBe('false');
    await view(page).getByText('1 always on · used in every message').waitFor();
    await alert.getByRole('button', { name: 'Dismiss' }).click();
    await alert.waitFor({ state: 'detached' });
  });

  it('explains Always on in a tooltip on hover and focus', async () => {
    const { page } = await openSkills(starter);
    const help = card(page, 'verify-work').getByRole('button', { name: 'What does Always on do?' });
    const text =
      'When this is on, Lumavell follows this skill in every message you send, in every chat. Leave it off to use it only when you start a message with /verify-work.';
    await help.hover();
    await expectText(page.getByRole('tooltip'), text);
    await page.mouse.move(0, 0);
    await page.getByRole('tooltip').waitFor({ state: 'detached' });
    await help.focus();
    await page.getByRole('tooltip').waitFor();
    expect(await help.getAttribute('aria-describedby')).toBe(await page.getByRole('tooltip').getAttribute('id'));
    await page.keyboard.press('Escape');
    await page.getByRole('tooltip').waitFor({ state: 'detached' });
  });

  it('edits a skill without renaming it from its instructions', async () => {
    const { page, calls } = await openSkills(starter);
    await card(page, 'verify-work').getByRole('button', { name: 'Edit verify-work' }).click();
    const dialog = editor(page, 'Edit skill');
    expect(await dialog.getByLabel('Name').inputValue()).toBe('verify-work');
    expect(await dialog.getByLabel('Short description optional').inputValue()).toBe('Run the tests before calling it done');
    await dialog.getByText('Type /verify-work at the start of a message to use it once.').waitFor();
    await dialog.getByLabel('Instructions').fill('Run every test suite and say which ones ran.');
    expect(await dialog.getByLabel('Name').inputValue()).toBe('verify-work');
    await dialog.getByLabel('Short description optional').fill('');
    await dialog.getByRole('button', { name: 'Save skill' }).click();
    await view(page).getByText('Saved /verify-work.').waitFor();
    expect((await calls('save_skill'))[0]!.args).toEqual({
      skill: { ...starter[0], description: '', instructions: 'Run every test suite and say which ones ran.' },
    });
    await expectText(card(page, 'verify-work'), 'Run every test suite and say which ones ran.');
    await expectFocusOn(page, 'Edit verify-work');
  });

  it('deletes a skill after its confirmation', async () => {
    const { page, calls, fake } = await openSkills(starter);
    const remove = card(page, 'verify-work').getByRole('button', { name: 'Delete verify-work' });
    await remove.click();
    const confirm = page.getByRole('alertdialog', { name: 'Delete verify-work?' });
    await confirm.getByText('This skill will be removed from this device. Your conversations stay as they are.').waitFor();
    await expectFocusOn(page, 'Cancel');
    await page.keyboard.press('Enter');
    await confirm.waitFor({ state: 'detached' });
    expect(await calls('delete_skill')).toEqual([]);
    await expectFocusOn(page, 'Delete verify-work');

    await remove.click();
    await confirm.getByRole('button', { name: 'Delete skill' }).click();
    await confirm.waitFor({ state: 'detached' });
    await until('the card to go', async () => (await cardNames(page)).length === 1);
    expect((await calls('delete_skill')).map((call) => call.args)).toEqual([{ id: 'skill-verify-work' }]);
    await expectFocusOn(page, 'New skill');

    // A failed deletion closes the confirmation too, and shows in the error bar.
    await fake((fake) => fake.reject('delete_skill', 'This skill no longer exists.'));
    await card(page, 'plain-english').getByRole('button', { name: 'Delete plain-english' }).click();
    await page.getByRole('alertdialog', { name: 'Delete plain-english?' }).getByRole('button', { name: 'Delete skill' }).click();
    await expectText(view(page).getByRole('alert'), 'This skill no longer exists.');
    expect(await page.getByRole('alertdialog').count()).toBe(0);
    expect(await cardNames(page)).toEqual(['/plain-english']);
  });
});

describe('importing', () => {
  const claude = '/home/ada/.claude/skills';
  const files = {
    [`${claude}/review/SKILL.md`]: '---\nname: Review Code\ndescription: Reads the diff before commenting\n---\nRead the whole diff first.',
    [`${claude}/verify-work/SKILL.md`]: 'Run the tests.',
    [`${claude}/release/SKILL.md`]: '---\nname: release-notes\n---\nWrite release notes from the log.\nKeep them short.',
    [`${claude}/huge/SKILL.md`]: null,
    '/home/ada/.codex/skills/tidy/SKILL.md': 'Tidy up after yourself.',
    '/home/ada/notes/standup.md': 'Summarise yesterday in three lines.',
    '/home/ada/notes/Commit Style/SKILL.md': '---\ndescription: Short commit subjects\n---\nUse the imperative mood.',
  };

  it('lists the sources found, then imports the selected drafts in the order selected', async () => {
    const { page, calls } = await openSkills(starter, { skillFiles: files });
    await view(page).getByRole('button', { name: 'Import skills' }).click();
    const dialog = page.getByRole('dialog', { name: 'Import skills' });
    await dialog.getByText('Bring in skills you already use with Claude Code or Codex, or any SKILL.md file.').waitFor();
    await dialog.getByRole('button', { name: 'From Claude Code' }).waitFor();
    const choices = await dialog.locator('.import-choice').evaluateAll((buttons) => buttons.map((button) => button.textContent));
    expect(choices).toEqual([
      'From Claude Code4 skills found on this computer',
      'From Codex1 skill found on this computer',
      'From a folderA folder of skills, or one skill folder with a SKILL.md',
      'SKILL.md filesPick one or more files',
    ]);
    expect((await calls('skill_sources')).length).toBe(1);

    await dialog.getByRole('button', { name: 'From Claude Code' }).click();
    const list = page.getByRole('dialog', { name: 'Choose skills to add' });
    await list.getByText('Found 4 skills. Imported skills start switched off.').waitFor();
    expect((await calls('scan_skills')).map((call) => call.args)).toEqual([{ source: 'claude' }]);
    const box = (name: string) => list.getByRole('checkbox', { name, exact: true });
    // Rows in path order; drafts with problems start unselected and cannot be selected.
    const rows = await list.locator('.import-row').evaluateAll((labels) => labels.map((label) => [label.getAttribute('title'), label.textContent]));
    expect(rows).toEqual([
      [`${claude}/huge/SKILL.md`, '/hugeCould not read this file, or it is larger than 64 KB.'],
      [`${claude}/release/SKILL.md`, '/release-notesWrite release notes from the log.'],
      [`${claude}/review/SKILL.md`, '/review-codeReads the diff before commenting'],
      [`${claude}/verify-work/SKILL.md`, '/verify-workYou already have a skill with this name.'],
    ]);
    expect(await box('/huge').isDisabled()).toBe(true);
    expect(await box('/verify-work').isChecked()).toBe(false);
    expect(await list.getByRole('checkbox', { name: 'Select all' }).isChecked()).toBe(true);
    await list.getByText('2 selected').waitFor();

    await box('/release-notes').uncheck();
    expect(await list.getByRole('checkbox', { name: 'Select all' }).isChecked()).toBe(false);
    await list.getByRole('button', { name: 'Add 1 skill', exact: true }).waitFor();
    await box('/release-notes').check();
    await list.getByRole('button', { name: 'Add 2 skills' }).click();
    await list.waitFor({ state: 'detached' });
    await view(page).getByText('Added 2 skills. Switch on Always on for any you want in every message.').waitFor();
    expect((await calls('import_skills'))[0]!.args).toEqual({
      skills: [
        { id: null, name: 'review-code', description: 'Reads the diff before commenting', instructions: 'Read the whole diff first.' },
        { id: null, name: 'release-notes', description: '', instructions: 'Write release notes from the log.\nKeep them short.' },
      ],
    });
    expect(await cardNames(page)).toEqual(['/plain-english', '/release-notes', '/review-code', '/verify-work']);
    await view(page).getByText('No skills are always on.').waitFor();
  });

  it('scans a folder and files through the backend dialogs, and goes back', async () => {
    const { page, calls, fake } = await openSkills(starter, { skillFiles: files });
    await view(page).getByRole('button', { name: 'Import skills' }).click();
    const dialog = page.getByRole('dialog', { name: 'Import skills' });

    // A closed folder dialog leaves the choices.
    await dialog.getByRole('button', { name: 'From a folder' }).click();
    await until('the scan', async () => (await calls('scan_skills')).length === 1);
    await dialog.getByRole('button', { name: 'SKILL.md files' }).waitFor();
    await expect.poll(() => currentFocus(page), { timeout: 15000 }).toMatch(/^From a folder/);

    // A folder without skill files.
    await fake((fake) => Object.assign(fake.state, { pickedSkillFolder: '/home/ada/empty' }));
    await dialog.getByRole('button', { name: 'From a folder' }).click();
    const list = page.getByRole('dialog', { name: 'Choose skills to add' });
    await list.getByText('No SKILL.md files were found there.').waitFor();
    expect(await list.getByRole('button', { name: 'Add 0 skills' }).isDisabled()).toBe(true);
    expect(await list.getByRole('checkbox').count()).toBe(0);
    await list.getByRole('button', { name: 'Back' }).click();

    // A place that is not a local folder.
    await fake((fake) => Object.assign(fake.state, { pickedSkillFolder: 'smb://nas/skills' }));
    await dialog.getByRole('button', { name: 'From a folder' }).click();
    await expectText(dialog.getByRole('alert'), 'Choose a local folder.');

    // Files picked one by one; "Select all" selects none, then all again.
    await fake((fake) => Object.assign(fake.state, { pickedSkillFiles: ['/home/ada/notes/standup.md', '/home/ada/notes/Commit Style/SKILL.md'] }));
    await dialog.getByRole('button', { name: 'SKILL.md files' }).click();
    await list.getByText('Found 2 skills. Imported skills start switched off.').waitFor();
    expect(await list.getByRole('alert').count()).toBe(0);
    const all = list.getByRole('checkbox', { name: 'Select all' });
    await all.uncheck();
    await list.getByText('0 selected').waitFor();
    expect(await list.getByRole('button', { name: 'Add 0 skills' }).isDisabled()).toBe(true);
    await all.check();
    await list.getByRole('button', { name: 'Add 2 skills' }).click();
    await view(page).getByText('Added 2 skills. Switch on Always on for any you want in every message.').waitFor();
    expect((await calls('scan_skills')).map((call) => call.args)).toEqual([
      { source: 'folder' },
      { source: 'folder' },
      { source: 'folder' },
      { source: 'files' },
    ]);
    expect(await cardNames(page)).toEqual(['/commit-style', '/plain-english', '/standup', '/verify-work']);
  });

  it('keeps the list open with the error when the import is refused, and offers only the fixed choices without sources', async () => {
    const { page, fake } = await openSkills([], { skillFiles: files });
    await fake((fake) => {
      fake.reject('skill_sources', 'The home folder could not be found.');
      fake.reject('import_skills', 'You already have a skill named standup. Rename it before importing.');
      Object.assign(fake.state, { pickedSkillFiles: ['/home/ada/notes/standup.md'] });
    });
    await view(page).getByRole('button', { name: 'Import skills' }).click();
    const dialog = page.getByRole('dialog', { name: 'Import skills' });
    await dialog.getByRole('button', { name: 'SKILL.md files' }).waitFor();
    await page.waitForTimeout(100);
    expect(await dialog.locator('.import-choice').count()).toBe(2);
    expect(await dialog.getByRole('alert').count()).toBe(0);
    await dialog.getByRole('button', { name: 'SKILL.md files' }).click();
    const list = page.getByRole('dialog', { name: 'Choose skills to add' });
    await list.getByRole('button', { name: 'Add 1 skill', exact: true }).click();
    await expectText(list.getByRole('alert'), 'You already have a skill named standup. Rename it before importing.');
    // Closing forgets the scan and the failure; opening again starts at the choices.
    await page.keyboard.press('Escape');
    await list.waitFor({ state: 'detached' });
    expect(await view(page).getByRole('alert').count()).toBe(0);
    await view(page).getByRole('button', { name: 'Import skills' }).click();
    await dialog.getByRole('button', { name: 'From a folder' }).waitFor();
  });
});

describe('the browser preview', () => {
  it('offers nothing that would call the backend', async () => {
    const { page } = await rig.preview();
    await page.getByRole('button', { name: 'Skills', exact: true }).click();
    await view(page).getByText('Open the desktop app to manage skills.').waitFor();
    expect(await view(page).getByRole('button', { name: 'Import skills' }).isDisabled()).toBe(true);
    expect(await view(page).getByRole('button', { name: 'New skill' }).isDisabled()).toBe(true);
    expect(await view(page).getByRole('status').count()).toBe(0);
    expect(await page.evaluate(() => '__LUMAVELL_IPC__' in window)).toBe(false);
  });
});

describe('the keyboard', () => {
  it('writes a skill, switches it on and imports without the mouse', async () => {
    const { page, calls } = await openSkills([], { skillFiles: { '/home/ada/.codex/skills/tidy/SKILL.md': 'Tidy up after yourself.' } });
    await view(page).getByRole('button', { name: 'New skill' }).focus();
    await page.keyboard.press('Enter');
    await editor(page).waitFor();
    await page.keyboard.type('Explain every change');
    await page.keyboard.press('Tab');
    expect(await focusedId(page)).toBe('skill-name');
    // The name box shows the focus ring while its input has focus.
    expect(await page.locator('.skill-name-box').evaluate((box) => getComputedStyle(box).outlineStyle)).toBe('solid');
    await page.keyboard.press('Tab');
    await page.keyboard.type('Says what changed and why');
    await page.keyboard.press('Enter');
    await view(page).getByText('Saved /explain-every-change.').waitFor();
    await expectFocusOn(page, 'New skill');

    // Escape closes the editor and gives the focus back.
    await page.keyboard.press('Enter');
    await editor(page).waitFor();
    await page.keyboard.press('Escape');
    await editor(page).waitFor({ state: 'detached' });
    await expectFocusOn(page, 'New skill');

    // The switch keeps the focus while it works.
    const toggle = card(page, 'explain-every-change').getByRole('switch');
    await toggle.focus();
    await page.keyboard.press('Space');
    await view(page).getByText('1 always on · used in every message').waitFor();
    expect(await toggle.evaluate((element) => element === document.activeElement)).toBe(true);
    await page.keyboard.press('Space');
    await view(page).getByText('No skills are always on.').waitFor();
    expect(await toggle.evaluate((element) => element === document.activeElement)).toBe(true);

    // The import dialog: choose with Enter, the focus moves to the list, add with Enter.
    await view(page).getByRole('button', { name: 'Import skills' }).focus();
    await page.keyboard.press('Enter');
    const dialog = page.getByRole('dialog', { name: 'Import skills' });
    await dialog.getByRole('button', { name: 'From Codex' }).waitFor();
    await dialog.getByRole('button', { name: 'From Codex' }).focus();
    await page.keyboard.press('Enter');
    const list = page.getByRole('dialog', { name: 'Choose skills to add' });
    await list.getByText('Found 1 skill. Imported skills start switched off.').waitFor();
    await expectFocusOn(page, 'Select all');
    await page.keyboard.press('Space');
    await list.getByText('0 selected').waitFor();
    await page.keyboard.press('Tab');
    await page.keyboard.press('Space');
    await list.getByText('1 selected').waitFor();
    for (let i = 0; i < 6; i += 1) {
      await page.keyboard.press('Tab');
      expect(await list.evaluate((element) => element.contains(document.activeElement))).toBe(true);
    }
    await list.getByRole('button', { name: 'Add 1 skill', exact: true }).focus();
    await page.keyboard.press('Enter');
    await view(page).getByText('Added 1 skill. Switch on Always on for any you want in every message.').waitFor();
    await expectFocusOn(page, 'Import skills');
    expect((await calls('import_skills'))[0]!.args).toEqual({ skills: [{ id: null, name: 'tidy', description: '', instructions: 'Tidy up after yourself.' }] });
  });
});

describe('the look in each theme', () => {
  it.each(['rose-pine', 'rose-pine-moon', 'rose-pine-dawn'])('%s', async (theme) => {
    const skills = [
      ...starter,
      skill('small-changes', 'Make the smallest change that solves the problem, and say what you left alone.', 'Keeps each change small and focused', true),
      skill('commit-messages', 'Write commit subjects in the imperative mood, at most 60 characters.'),
    ];
    const app = await openSkills(skills, { skillFiles: lookFiles }, { workspace: { theme } });
    const { page } = app;
    await until('the theme', async () => (await page.evaluate(() => document.documentElement.className)) === theme);
    await view(page).getByText('1 always on · used in every message').waitFor();
    await card(page, 'small-changes').getByRole('button', { name: 'What does Always on do?' }).hover();
    await page.getByRole('tooltip').waitFor();
    await app.screenshot(`skills-${theme}`);

    await card(page, 'verify-work').getByRole('button', { name: 'Edit verify-work' }).click();
    await editor(page, 'Edit skill').waitFor();
    await page.waitForTimeout(250);
    await app.screenshot(`skills-editor-${theme}`);
    await page.keyboard.press('Escape');

    await view(page).getByRole('button', { name: 'Import skills' }).click();
    await page.getByRole('dialog', { name: 'Import skills' }).getByRole('button', { name: 'From Claude Code' }).waitFor();
    await page.waitForTimeout(250);
    await app.screenshot(`skills-import-${theme}`);
    await page.getByRole('button', { name: 'From Claude Code' }).click();
    await page.getByRole('dialog', { name: 'Choose skills to add' }).getByText('2 selected').waitFor();
    await app.screenshot(`skills-import-list-${theme}`);
  });

  it('stacks the header and wraps the cards in a narrow window', async () => {
    const long = skill('a-very-long-skill-name-that-uses-every-one-of-the-sixty-four-chr', 'Long names wrap inside their card.');
    const app = await openSkills([...starter, long]);
    const { page } = app;
    await page.setViewportSize({ width: 600, height: 760 });
    await view(page).getByText('No skills are always on.').waitFor();
    const title = await view(page).getByRole('heading', { name: 'Skills' }).boundingBox();
    const button = await view(page).getByRole('button', { name: 'New skill' }).boundingBox();
    expect(button!.y).toBeGreaterThan(title!.y + title!.height);
    // Nothing sticks out of its card.
    const overflow = await view(page)
      .locator('.skill-card')
      .evaluateAll((cards) => cards.filter((item) => item.scrollWidth > item.clientWidth).length);
    expect(overflow).toBe(0);
    await card(page, 'plain-english').getByRole('button', { name: 'What does Always on do?' }).hover();
    const tip = await page.getByRole('tooltip').boundingBox();
    const panel = await view(page).boundingBox();
    expect(tip!.x).toBeGreaterThanOrEqual(panel!.x);
    expect(tip!.x + tip!.width).toBeLessThanOrEqual(panel!.x + panel!.width);
    await app.screenshot('skills-narrow');
    await view(page).getByRole('button', { name: 'New skill' }).click();
    await editor(page).waitFor();
    await page.waitForTimeout(250);
    await app.screenshot('skills-editor-narrow');
  });
});
