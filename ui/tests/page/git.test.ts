// The git view over the fake backend's repositories.
import { describe, expect, it } from 'vitest';
import { pageRig, until, type App } from './support/app';
import { copied, drawnSize, scrollToEnd } from './support/drawn';
import { conversation, projects } from './support/fixtures';

const rig = pageRig();

const head = '0123456789abcdef0123456789abcdef01234567';

interface Change {
  path: string;
  staged: string | null;
  unstaged: string | null;
}

const status = (overrides: Record<string, unknown> = {}) => ({
  branch: 'main',
  head,
  changes: [
    { path: 'src/a.ts', staged: 'modified', unstaged: null },
    { path: 'src/b.ts', staged: null, unstaged: 'modified' },
    { path: 'new.txt', staged: null, unstaged: 'untracked' },
  ] as Change[],
  branches: ['main', 'dev'],
  upstream: 'origin/main' as string | null,
  ahead: 2,
  behind: 3,
  remote: 'https://example.test/r.git' as string | null,
  ...overrides,
});

const diffs = {
  'unstaged:src/b.ts':
    'diff --git a/src/b.ts b/src/b.ts\n--- a/src/b.ts\n+++ b/src/b.ts\n@@ -1,3 +1,3 @@\n import { a } from "./a";\n-export const b = a + 1;\n+export const b = a + 2;\n export default b;\n',
  'staged:src/a.ts': 'diff --git a/src/a.ts b/src/a.ts\n--- a/src/a.ts\n+++ b/src/a.ts\n@@ -1 +1,2 @@\n export const a = 1;\n+export const c = 3;\n',
};

interface GitOptions {
  git?: Record<string, unknown>;
  diffs?: Record<string, string>;
  theme?: string;
  viewport?: { width: number; height: number };
  // Waits for the repository's line under the project name; false: for nothing.
  ready?: string | false;
}

// Opens the app with the web project's chat active and shows the git view.
async function openGit(options: GitOptions = {}): Promise<App> {
  const app = await rig.desktop({
    workspace: { projects, conversations: [conversation('Web work', 'p-web')], theme: options.theme ?? 'rose-pine' },
    setup: (fake, data) => Object.assign(fake.state, data),
    data: { git: options.git ?? { 'p-web': status() }, diffs: options.diffs ?? diffs },
    viewport: options.viewport,
  });
  await app.page.getByRole('status').filter({ hasText: 'Opening workspace…' }).waitFor({ state: 'detached' });
  await app.page.getByRole('button', { name: 'Git', exact: true }).click();
  if (options.ready !== false) await app.page.getByText(options.ready ?? '01234567 · https://example.test/r.git').waitFor();
  return app;
}

const actionsOf = async (app: App) => (await app.calls('git_run')).map((call) => call.args.action);

describe('the git view', () => {
  it('shows the toolbar, both sections and a diff', async () => {
    const app = await openGit();
    const { page, calls } = app;
    expect(await page.getByRole('combobox', { name: 'Project' }).inputValue()).toBe('p-web');
    for (const name of ['Pull request', 'Fetch', 'Pull 3', 'Push 2', 'Refresh changes'])
      expect(await page.getByRole('button', { name, exact: true }).isEnabled()).toBe(true);
    const list = page.getByRole('region', { name: 'Changed files' });
    await list.getByRole('heading', { name: 'Staged 1' }).waitFor();
    await list.getByRole('heading', { name: 'Changes 2' }).waitFor();
    const unstaged = list.getByRole('region', { name: 'Unstaged changes' });
    expect(await unstaged.getByRole('listitem').allTextContents()).toEqual(['src/b.tsmodified', 'new.txtuntracked']);
    expect(await list.getByRole('button', { name: 'Commit 1 file' }).isDisabled()).toBe(true);
    await page.getByText('Choose a change to review.').waitFor();
    expect(await page.getByRole('combobox', { name: 'Branch' }).locator('option').allTextContents()).toEqual(['main', 'dev', 'New branch…']);

    await unstaged.getByRole('button', { name: 'src/b.ts modified', exact: true }).click();
    await page.getByText('Index → Working tree').waitFor();
    const shown = page.getByLabel('File diff');
    await shown.locator('.diff-added').getByText('+export const b = a + 2;').waitFor();
    expect(await shown.locator('.diff-removed').allTextContents()).toEqual(['-export const b = a + 1;\n']);
    expect((await calls('git_diff')).map((call) => call.args)).toEqual([{ projectId: 'p-web', path: 'src/b.ts', side: 'unstaged' }]);
    expect(await unstaged.getByRole('button', { name: 'src/b.ts modified', exact: true }).getAttribute('aria-current')).toBe('true');
    expect(await page.getByText('Choose a change to review.').count()).toBe(0);

    await list.getByRole('region', { name: 'Staged changes' }).getByRole('button', { name: 'src/a.ts modified', exact: true }).click();
    await page.getByText('HEAD → Index').waitFor();
    await shown.getByText('+export const c = 3;').waitFor();
  });

  it('stages a file, then commits with Ctrl+Enter until the tree is clean', async () => {
    const app = await openGit();
    const { page } = app;
    const list = page.getByRole('region', { name: 'Changed files' });
    await list.getByRole('button', { name: 'src/b.ts modified', exact: true }).click();
    await page.getByText('Index → Working tree').waitFor();

    await list.getByRole('button', { name: 'Stage src/b.ts' }).click();
    await list.getByRole('heading', { name: 'Staged 2' }).waitFor();
    expect(await actionsOf(app)).toEqual([{ kind: 'stage', paths: ['src/b.ts'] }]);
    // The change left the unstaged side, so nothing is selected any more.
    expect(await page.getByText('Index → Working tree').count()).toBe(0);

    const message = list.getByRole('textbox', { name: 'Commit message' });
    await message.fill('   ');
    expect(await list.getByRole('button', { name: 'Commit 2 files' }).isDisabled()).toBe(true);
    await message.press('Control+Enter');
    await message.fill('Tidy the helpers');
    await message.press('Control+Enter');
    await page.getByRole('heading', { name: 'Staged 0' }).waitFor();
    expect((await actionsOf(app)).slice(1)).toEqual([{ kind: 'commit', message: 'Tidy the helpers' }]);
    expect(await message.inputValue()).toBe('');

    // Nothing staged: Ctrl+Enter sends nothing.
    await message.fill('More');
    await message.press('Control+Enter');
    expect(await list.getByRole('button', { name: 'Commit', exact: true }).isDisabled()).toBe(true);

    await list.getByRole('button', { name: 'Stage all' }).click();
    await page.getByRole('heading', { name: 'Staged 1' }).waitFor();
    await message.press('Meta+Enter');
    await page.getByRole('heading', { name: 'Working tree clean.' }).waitFor();
    await page.getByText('4 commits ready to push.').waitFor();
    expect((await actionsOf(app)).slice(2)).toEqual([
      { kind: 'stage', paths: [] },
      { kind: 'commit', message: 'More' },
    ]);
    await list.getByText('Stage files to commit them.').waitFor();
    await list.getByText('No unstaged changes.').waitFor();
    expect(await page.getByRole('button', { name: 'Push 4' }).isEnabled()).toBe(true);
  });

  it.each([
    ['no upstream', 'Publish branch', true, { upstream: null, ahead: 0 }],
    ['an upstream with nothing ahead', 'Push', false, { ahead: 0 }],
    ['two commits ahead', 'Push 2', true, { ahead: 2 }],
    ['no commits yet', 'Publish branch', false, { head: null, upstream: null, ahead: 0, changes: [] }],
  ])('with %s the push button reads "%s" (enabled: %s)', async (_name, label, enabled, overrides) => {
    const app = await openGit({ git: { 'p-web': status(overrides) }, ready: false });
    const push = app.page.getByRole('button', { name: label, exact: true });
    await push.waitFor();
    expect(await push.isEnabled()).toBe(enabled);
    if (!enabled) return;
    await push.click();
    await app.page.getByRole('button', { name: 'Push', exact: true }).waitFor();
    expect(await actionsOf(app)).toEqual([{ kind: 'push' }]);
  });

  it('offers only "Connect remote" without a remote, and connects one', async () => {
    const app = await openGit({ git: { 'p-web': status({ remote: null, upstream: null, ahead: 0, behind: 0 }) }, ready: '01234567 · No remote' });
    const { page } = app;
    for (const name of ['Fetch', 'Pull', 'Pull request', 'Publish branch']) expect(await page.getByRole('button', { name }).count()).toBe(0);
    await page.getByRole('button', { name: 'Connect remote' }).click();
    const field = page.getByRole('textbox', { name: 'Remote repository URL' });
    expect(await field.evaluate((input) => input === document.activeElement)).toBe(true);
    await page.getByText('Create an empty repository on GitHub first. Git uses the sign-in already on this computer.').waitFor();
    await field.press('Escape');
    await field.waitFor({ state: 'detached' });
    await until('the focus back on "Connect remote"', async () => (await page.evaluate(() => document.activeElement?.textContent)) === 'Connect remote');

    await page.getByRole('button', { name: 'Connect remote' }).click();
    await field.fill('   ');
    expect(await page.getByRole('button', { name: 'Connect', exact: true }).isDisabled()).toBe(true);
    await field.fill('  https://github.com/ada/web.git ');
    await field.press('Enter');
    await page.getByText('01234567 · https://github.com/ada/web.git').waitFor();
    await field.waitFor({ state: 'detached' });
    expect(await actionsOf(app)).toEqual([{ kind: 'addRemote', url: 'https://github.com/ada/web.git' }]);
    await page.getByRole('button', { name: 'Publish branch' }).waitFor();
  });

  it('switches and creates branches; a detached HEAD comes first', async () => {
    const app = await openGit({ git: { 'p-web': status({ branch: 'Detached HEAD', upstream: null }) }, ready: false });
    const { page } = app;
    const branch = page.getByRole('combobox', { name: 'Branch' });
    await branch.waitFor();
    expect(await branch.locator('option').allTextContents()).toEqual(['Detached HEAD', 'main', 'dev', 'New branch…']);
    await branch.selectOption('dev');
    await until('the switch', async () => (await branch.inputValue()) === 'dev');
    expect(await branch.locator('option').allTextContents()).toEqual(['main', 'dev', 'New branch…']);

    await branch.selectOption({ label: 'New branch…' });
    const field = page.getByRole('textbox', { name: 'New branch name' });
    expect(await field.evaluate((input) => input === document.activeElement)).toBe(true);
    expect(await field.getAttribute('placeholder')).toBe('feature/login');
    expect(await branch.inputValue()).toBe('dev');
    await field.fill('main');
    await page.getByRole('button', { name: 'Create and switch' }).click();
    // git's refusal is shown and the form stays for another name.
    await page.getByRole('alert').getByText("fatal: a branch named 'main' already exists").waitFor();
    await field.fill('feature/login');
    await page.getByRole('button', { name: 'Create and switch' }).click();
    await field.waitFor({ state: 'detached' });
    expect(await branch.inputValue()).toBe('feature/login');
    expect(await page.getByRole('alert').count()).toBe(0);
    expect(await actionsOf(app)).toEqual([
      { kind: 'switch', branch: 'dev' },
      { kind: 'createBranch', branch: 'main' },
      { kind: 'createBranch', branch: 'feature/login' },
    ]);
  });

  it('creates a pull request and opens its link in the browser', async () => {
    const app = await openGit({ git: { 'p-web': status({ ahead: 0, branches: ['main', 'dev', 'release'] }) }, ready: false });
    const { page, fake, calls } = app;
    await page.getByRole('button', { name: 'Pull request' }).click();
    const title = page.getByRole('textbox', { name: 'Pull request title' });
    expect(await title.evaluate((input) => input === document.activeElement)).toBe(true);
    expect(await page.getByRole('combobox', { name: 'Into' }).locator('option').allTextContents()).toEqual(['Default branch', 'dev', 'release']);
    const create = page.getByRole('button', { name: 'Create from main' });
    expect(await create.isDisabled()).toBe(true);
    await title.fill('  Add account page ');
    await page.getByRole('textbox', { name: 'Description' }).fill('  Adds the page.\n');
    await page.getByRole('combobox', { name: 'Into' }).selectOption('dev');
    await create.click();
    const notice = page.getByRole('status').filter({ hasText: 'Pull request created.' });
    const link = notice.getByRole('link', { name: 'https://github.com/ada/web/pull/1' });
    await link.waitFor();
    await title.waitFor({ state: 'detached' });
    expect((await calls('git_pull_request')).map((call) => call.args)).toEqual([
      { projectId: 'p-web', request: { title: 'Add account page', body: '  Adds the page.\n', base: 'dev' } },
    ]);

    await fake((fake) => fake.answer('plugin:opener|open_url', null));
    await link.click();
    await until('the opener', async () => (await calls('plugin:opener|open_url')).length === 1);
    expect((await calls('plugin:opener|open_url'))[0]!.args).toEqual({ url: 'https://github.com/ada/web/pull/1' });
    expect(page.url()).not.toContain('github.com');
    await fake((fake) => fake.reject('plugin:opener|open_url', 'No browser.'));
    await link.click();
    await page.getByRole('alert').getByText('Could not open your browser. Visit https://github.com/ada/web/pull/1.').waitFor();
    await app.screenshot('git-pull-request-created');

    // The link survives a refresh of the same project.
    await page.getByRole('button', { name: 'Refresh changes' }).click();
    await until('the refresh', async () => (await calls('git_snapshot')).length >= 3);
    await link.waitFor();
  });

  it.each([
    ['an https link is live', 'https://github.com/ada/web/pull/2', 1],
    ['any other link is text only', 'http://github.com/ada/web/pull/2', 0],
    ['a link with a direction character is text only', 'https://github.com/ada/web/pull/2\u202Eexe.', 0],
    ['a link with an invisible character is text only', 'https://github.com/ada/web/pull/\u200B2', 0],
    ['a link without a host is text only', 'https:///ada/web/pull/2', 0],
  ])('%s', async (_name, answer, links) => {
    const app = await openGit({ git: { 'p-web': status({ ahead: 0 }) } });
    const { page, fake, calls } = app;
    await fake((fake, link: string) => fake.answer('git_pull_request', link), answer);
    await page.getByRole('button', { name: 'Pull request' }).click();
    await page.getByRole('textbox', { name: 'Pull request title' }).fill('Fix');
    await page.getByRole('textbox', { name: 'Pull request title' }).press('Enter');
    const notice = page.getByRole('status').filter({ hasText: 'Pull request created.' });
    await notice.getByText(answer).waitFor();
    expect(await notice.getByRole('link').count()).toBe(links);
    // Only a live link reaches the opener.
    await notice.getByText(answer).click();
    if (links > 0) await until('the opener', async () => (await calls('plugin:opener|open_url')).length > 0);
    expect((await calls('plugin:opener|open_url')).map((call) => call.args)).toEqual(links > 0 ? [{ url: answer }] : []);
  });

  it('keeps the form open and shows why a pull request was refused', async () => {
    const app = await openGit();
    const { page } = app;
    await page.getByRole('button', { name: 'Pull request' }).click();
    const title = page.getByRole('textbox', { name: 'Pull request title' });
    await title.fill('Fix');
    await page.getByRole('button', { name: 'Create from main' }).click();
    await page.getByRole('alert').getByText('Push your latest commits first, then create the pull request.').waitFor();
    expect(await title.inputValue()).toBe('Fix');
    await title.press('Escape');
    await title.waitFor({ state: 'detached' });
  });

  it('asks before discarding, listing eight files and counting the rest', async () => {
    const changes: Change[] = Array.from({ length: 9 }, (_, index) => ({
      path: `notes/${index + 1}.md`,
      staged: null,
      unstaged: index === 0 ? 'untracked' : 'modified',
    }));
    changes[1]!.staged = 'modified';
    const app = await openGit({ git: { 'p-web': status({ changes }) } });
    const { page } = app;
    await page.getByRole('button', { name: 'Discard all' }).click();
    const dialog = page.getByRole('alertdialog', { name: 'Discard changes to 9 files?' });
    await dialog
      .getByText("Tracked files go back to their last staged or committed version. Untracked files are deleted. Staged changes stay. This can't be undone.")
      .waitFor();
    expect(await dialog.getByRole('listitem').allTextContents()).toEqual([...changes.slice(0, 8).map((change) => change.path), 'and 1 more']);
    await dialog.getByRole('button', { name: 'Cancel' }).click();
    await dialog.waitFor({ state: 'detached' });
    expect(await actionsOf(app)).toEqual([]);

    await page.getByRole('button', { name: 'Discard changes to notes/3.md' }).click();
    const one = page.getByRole('alertdialog', { name: 'Discard changes to 1 file?' });
    await one.getByText("Tracked files go back to their last staged or committed version. This can't be undone.").waitFor();
    await one.getByRole('button', { name: 'Discard' }).click();
    await one.waitFor({ state: 'detached' });
    await page.getByRole('heading', { name: 'Changes 8' }).waitFor();

    await page.getByRole('button', { name: 'Discard all' }).click();
    await page.getByRole('alertdialog').getByRole('button', { name: 'Discard' }).click();
    await page.getByRole('heading', { name: 'Changes 0' }).waitFor();
    const paths = changes.map((change) => change.path);
    expect(await actionsOf(app)).toEqual([
      { kind: 'discard', paths: ['notes/3.md'] },
      { kind: 'discard', paths: paths.filter((path) => path !== 'notes/3.md') },
    ]);
  });

  it('reaches the last of many changes by scrolling the list', async () => {
    const changes: Change[] = Array.from({ length: 600 }, (_, index) => ({ path: `docs/page-${index + 1}.md`, staged: null, unstaged: 'modified' }));
    const app = await openGit({ git: { 'p-web': status({ changes }) } });
    const { page } = app;
    const list = page.getByRole('region', { name: 'Changed files' });
    await list.getByRole('heading', { name: 'Changes 600' }).waitFor();
    await list.hover();
    for (let i = 0; i < 40 && (await page.getByRole('button', { name: 'Stage docs/page-600.md' }).count()) === 0; i += 1) await page.mouse.wheel(0, 1500);
    await page.getByRole('button', { name: 'Stage docs/page-600.md' }).click();
    await list.getByRole('heading', { name: 'Staged 1' }).waitFor();
    expect(await actionsOf(app)).toEqual([{ kind: 'stage', paths: ['docs/page-600.md'] }]);
  });

  it('offers to set up Git in a folder without a repository', async () => {
    const app = await openGit({ git: {}, ready: false });
    const { page, fake } = app;
    await page.getByRole('heading', { name: "web isn't using Git yet." }).waitFor();
    await page.getByText('Initialize a repository to track changes, commit, and push to GitHub.').waitFor();
    await fake((fake) => fake.hold('git_run'));
    await page.getByRole('button', { name: 'Initialize Git' }).click();
    await page.getByRole('button', { name: 'Setting up…' }).waitFor();
    await page.getByRole('status').getByText('Setting up Git…').waitFor();
    expect(await page.getByRole('button', { name: 'Refresh changes' }).isDisabled()).toBe(true);
    await fake((fake) =>
      fake.release('git_run', {
        branch: 'main',
        head: null,
        changes: [{ path: 'index.html', staged: null, unstaged: 'untracked' }],
        branches: [],
        upstream: null,
        ahead: 0,
        behind: 0,
        remote: null,
      }),
    );
    await page.getByText('No commits yet · No remote').waitFor();
    await page.getByRole('region', { name: 'Unstaged changes' }).getByRole('button', { name: 'index.html untracked', exact: true }).waitFor();
    expect(await actionsOf(app)).toEqual([{ kind: 'init' }]);
  });

  it('follows the project chosen in its list', async () => {
    const app = await openGit();
    const { page, calls } = app;
    const list = page.getByRole('combobox', { name: 'Project' });
    await list.selectOption('p-api');
    await page.getByRole('heading', { name: "api isn't using Git yet." }).waitFor();
    // Without a snapshot the folder stands under the name.
    await page.getByText('/home/ada/src/api').waitFor();
    await list.selectOption('p-web');
    await page.getByText('01234567 · https://example.test/r.git').waitFor();
    expect((await calls('git_snapshot')).map((call) => call.args.projectId).slice(-3)).toEqual(['p-web', 'p-api', 'p-web']);
  });

  it('reads the repository again when the window gets the focus, unless an action runs', async () => {
    const app = await openGit();
    const { page, fake, calls } = app;
    const reads = async () => (await calls('git_snapshot')).filter((call) => call.args.projectId === 'p-web').length;
    const before = await reads();
    await page.evaluate(() => window.dispatchEvent(new Event('focus')));
    await until('a new read', async () => (await reads()) === before + 2);
    await page.getByText('01234567 · https://example.test/r.git').waitFor();
    await fake((fake) => fake.hold('git_run'));
    await page.getByRole('button', { name: 'Fetch' }).click();
    await page.getByRole('status').getByText('Fetching…').waitFor();
    for (const name of ['Fetch', 'Pull 3', 'Push 2', 'Pull request', 'Refresh changes', 'Stage src/b.ts', 'Discard all'])
      expect(await page.getByRole('button', { name, exact: true }).isDisabled()).toBe(true);
    expect(await page.getByRole('combobox', { name: 'Branch' }).isDisabled()).toBe(true);
    const during = await reads();
    await page.evaluate(() => window.dispatchEvent(new Event('focus')));
    // The status bar reads its branch on focus; the view does not.
    await expect.poll(reads, { timeout: 15000 }).toBe(during + 1);
    await page.waitForTimeout(100);
    expect(await reads()).toBe(during + 1);
    await fake((fake) => fake.release('git_run', (fake.state.git as Record<string, unknown>)['p-web']));
    await until('the fetch to end', async () => await page.getByRole('button', { name: 'Fetch' }).isEnabled());
  });

  it('shows a failed diff as an alert and keeps the bar', async () => {
    const app = await openGit();
    const { page, fake } = app;
    await fake((fake) => fake.reject('git_diff', 'Linked files and folders cannot be read in Git review.'));
    await page.getByRole('button', { name: 'new.txt untracked', exact: true }).click();
    await page.getByRole('alert').getByText('Linked files and folders cannot be read in Git review.').waitFor();
    await page.getByText('Index → Working tree').waitFor();
    expect(await page.getByText('Choose a change to review.').count()).toBe(0);
  });

  it.each([
    ['a cut diff', { text: '+first\n', truncated: true }, 'This diff exceeds 256 KiB. The beginning is shown below.'],
    [
      'an empty diff',
      { text: '', truncated: false },
      'No text diff is available. The file may be unchanged, conflicted, or a submodule. Refresh changes to check its latest status.',
    ],
  ])('explains %s', async (_name, answer, text) => {
    const app = await openGit();
    const { page, fake } = app;
    await fake((fake, answer: unknown) => fake.answer('git_diff', answer), answer);
    await page.getByRole('button', { name: 'src/b.ts modified', exact: true }).click();
    await page.getByText(text).waitFor();
  });
});

describe('a long diff', () => {
  const lines = 131_000;
  const text = `diff --git a/big.txt b/big.txt\n--- a/big.txt\n+++ b/big.txt\n@@ -0,0 +1,${lines + 1} @@\n${'+x\n'.repeat(lines)}+the end\n`;

  it.each(['rose-pine', 'rose-pine-dawn'])('draws a part at a time and scrolls to its last line (%s)', async (theme) => {
    const app = await openGit({ theme, diffs: { ...diffs, 'unstaged:src/b.ts': text } });
    const { page } = app;
    await page.getByRole('button', { name: 'src/b.ts modified', exact: true }).click();
    const shown = page.getByLabel('File diff');
    await shown.locator('.diff-hunk').waitFor();
    expect((await drawnSize(shown)).elements).toBeLessThan(300);
    const last = shown.locator('.diff-added').filter({ hasText: '+the end' });
    await scrollToEnd(shown, last);
    expect((await drawnSize(shown)).elements).toBeLessThan(300);
    await app.screenshot(`git-long-diff-end-${theme}`);
  });

  it('selects and copies the whole diff from the keyboard', async () => {
    const app = await openGit({ diffs: { ...diffs, 'unstaged:src/b.ts': text } });
    const { page } = app;
    await page.getByRole('button', { name: 'src/b.ts modified', exact: true }).click();
    const shown = page.getByLabel('File diff');
    await shown.locator('.diff-hunk').waitFor();
    await shown.focus();
    await shown.press('ControlOrMeta+a');
    const whole = await copied(shown);
    expect([whole.length, whole === text]).toEqual([text.length, true]);
  });
});

describe('a long failure', () => {
  // What the backend answers for a hook that printed megabytes: its beginning, a line counting
  // what was left out, and its end; about 10 KB.
  const hookLines = (from: number, to: number) => Array.from({ length: to - from + 1 }, (_, index) => `pre-commit: src/module${from + index}.ts has no tests`);
  const message = [...hookLines(1, 140), '[… 19,871,234 bytes of output left out …]', ...hookLines(9861, 10000)].join('\n');

  it.each(['rose-pine', 'rose-pine-moon', 'rose-pine-dawn'])('shows it in a box that scrolls, and the page answers (%s)', async (theme) => {
    const app = await openGit({ theme });
    const { page, fake } = app;
    expect(message.length).toBeGreaterThan(9000);
    await fake((fake, text: string) => fake.reject('git_run', text), message);
    const list = page.getByRole('region', { name: 'Changed files' });
    const field = list.getByRole('textbox', { name: 'Commit message' });
    await field.fill('Add the module checks');
    await list.getByRole('button', { name: 'Commit 1 file' }).click();

    const alert = page.getByRole('alert');
    await alert.getByText('[… 19,871,234 bytes of output left out …]', { exact: false }).waitFor();
    expect(await alert.textContent()).toBe(message);
    expect(await field.inputValue()).toBe('Add the module checks');
    // A box a fraction of the window high, which scrolls from the keyboard to the last line.
    const box = (await alert.boundingBox())!;
    expect(box.height).toBeLessThanOrEqual(page.viewportSize()!.height * 0.3 + 1);
    await until('the box to take the focus', async () => (await alert.getAttribute('tabindex')) === '0');
    await alert.focus();
    await alert.press('End');
    await until('the last line in view', () =>
      alert.evaluate((element) => Math.abs(element.scrollHeight - element.clientHeight - element.scrollTop) <= 1 && element.scrollTop > 0),
    );
    await app.screenshot(`git-long-failure-${theme}`);

    // The page answers: a change's diff opens.
    await list.getByRole('button', { name: 'src/b.ts modified', exact: true }).click();
    await page.getByLabel('File diff').locator('.diff-added').getByText('+export const b = a + 2;').waitFor();
  });

  it('takes no focus for a short failure', async () => {
    const app = await openGit();
    const { page, fake } = app;
    await fake((fake) => fake.reject('git_run', 'fatal: unable to access the remote'));
    await page.getByRole('button', { name: 'Fetch' }).click();
    const alert = page.getByRole('alert');
    await alert.getByText('fatal: unable to access the remote').waitFor();
    expect(await alert.getAttribute('tabindex')).toBeNull();
  });
});

describe('the git view as a user sees it', () => {
  it.each(['rose-pine', 'rose-pine-moon', 'rose-pine-dawn'])('%s', async (theme) => {
    const app = await openGit({ theme });
    const { page } = app;
    await until('the theme', async () => (await page.evaluate(() => document.documentElement.className)) === theme);
    await page.getByRole('button', { name: 'src/b.ts modified', exact: true }).click();
    await page.getByLabel('File diff').locator('.diff-added').first().waitFor();
    await page.getByRole('button', { name: 'src/b.ts modified', exact: true }).hover();
    await app.screenshot(`git-${theme}`);
    await page.getByRole('button', { name: 'Pull request' }).click();
    await page.getByRole('textbox', { name: 'Pull request title' }).fill('Add account page');
    await app.screenshot(`git-pull-request-${theme}`);
    await page.getByRole('textbox', { name: 'Pull request title' }).press('Escape');
    await page.getByRole('button', { name: 'Discard all' }).click();
    await page.getByRole('alertdialog').waitFor();
    await page.waitForTimeout(250);
    await app.screenshot(`git-discard-${theme}`);
  });

  it('stacks the list above the diff in a narrow window', async () => {
    const app = await openGit({ viewport: { width: 600, height: 760 } });
    const { page } = app;
    await page.getByRole('button', { name: 'src/b.ts modified', exact: true }).click();
    await page.getByLabel('File diff').waitFor();
    const list = await page.getByRole('region', { name: 'Changed files' }).boundingBox();
    const diff = await page.getByLabel('File diff').boundingBox();
    expect(list!.height).toBeLessThanOrEqual(260);
    expect(diff!.y).toBeGreaterThanOrEqual(list!.y + list!.height);
    await app.screenshot('git-narrow');
  });

  it('shows a clean tree and an empty workspace', async () => {
    const app = await openGit({ git: { 'p-web': status({ changes: [] }) } });
    await app.page.getByRole('heading', { name: 'Working tree clean.' }).waitFor();
    await app.page.getByText('2 commits ready to push.').waitFor();
    await app.screenshot('git-clean');
  });
});

describe('without projects', () => {
  it('invites to add a folder in the app', async () => {
    const app = await rig.desktop({ workspace: { pickedFolder: '/home/ada/src/site' } });
    const { page, calls } = app;
    await page.getByRole('button', { name: 'Git', exact: true }).click();
    await page.getByRole('heading', { name: 'Track your projects with Git.' }).waitFor();
    await page.getByText('Add a project folder to review changes, commit, and push.').waitFor();
    await app.screenshot('git-empty');
    await page.getByRole('main').getByRole('button', { name: 'Add project folder' }).click();
    await page.getByRole('heading', { name: "site isn't using Git yet." }).waitFor();
    expect((await calls('add_project')).length).toBe(1);
  });

  it('does nothing in the browser preview', async () => {
    const app = await rig.preview();
    const { page } = app;
    await page.getByRole('button', { name: 'Git', exact: true }).click();
    await page.getByRole('heading', { name: 'Track your projects with Git.' }).waitFor();
    expect(await page.getByRole('main').getByRole('button', { name: 'Add project folder' }).isDisabled()).toBe(true);
  });
});
