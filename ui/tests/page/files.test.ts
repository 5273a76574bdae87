// The files view and the code editor over the fake backend's in-memory project.
import { createHash } from 'node:crypto';
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import type { Fake } from '../support/fake';
import { pageRig, until, type App } from './support/app';

const rig = pageRig();

const folder = '/home/ada/src/web';
const index = 'export const answer = 42;\n';
const tree = {
  files: {
    'README.md': '# web\n\nA small site.\n',
    'package.json': '{\n  "name": "web",\n  "private": true\n}\n',
    'notes.txt': 'Remember the milk.\n',
    'src/index.ts': index,
    'src/App.TSX': 'export function App() {\n  // the page\n  return "hello";\n}\n',
    'src/bom.md': '\uFEFF# Notes\n',
  },
  folders: ['docs'],
  links: ['shared'],
};

const revision = (text: string) => createHash('sha256').update(text, 'utf8').digest('hex');
const conflictText = 'The file changed on disk. Your edits are still here. Copy them before reloading the file.';

interface OpenFilesOptions {
  theme?: string;
  // Files beside the project's own.
  files?: Record<string, string>;
  viewport?: { width: number; height: number };
  // Changes to the fake backend, made before the files view first shows.
  prepare?: (fake: Fake) => void;
}

// The desktop application with the Files view open on the project folder.
async function openFiles(options: OpenFilesOptions = {}): Promise<App> {
  const app = await rig.desktop({ workspace: { pickedFolder: folder, theme: options.theme ?? 'rose-pine' }, viewport: options.viewport });
  const { page } = app;
  await app.fake(
    (fake, tree: Record<string, unknown>) => {
      Object.assign(fake.state, tree);
      // The host: closing the window raises a new close request while the page listens for one.
      fake.on('plugin:window|close', () => {
        if (!fake.emit('lumavell://close-requested')) fake.state.closed = true;
        return null;
      });
      fake.on('plugin:window|destroy', () => {
        fake.state.closed = true;
        return null;
      });
    },
    { ...tree, files: { ...tree.files, ...options.files } },
  );
  if (options.prepare) await app.fake(options.prepare);
  if (options.theme) await until('the theme', async () => (await page.evaluate(() => document.documentElement.className)) === options.theme);
  await page.getByRole('group', { name: 'Workspace views' }).getByRole('button', { name: 'Files' }).click();
  await page.getByRole('heading', { name: 'Bring your project into view.' }).waitFor();
  await view(page).getByRole('button', { name: 'Open folder' }).click();
  await fileList(page).waitFor();
  return app;
}

const view = (page: Page) => page.getByRole('region', { name: 'Project files' });
const fileList = (page: Page) => page.getByRole('list', { name: 'Files in current folder' });
const row = (page: Page, name: string) => fileList(page).getByRole('button', { name, exact: true });
const saveState = (page: Page) => page.locator('.editor-save-state');
const keepDialog = (page: Page) => page.getByRole('dialog', { name: 'Keep your changes?' });

// Opens a file of the project folder or of "src", and waits for its editor.
async function openFile(page: Page, path: string) {
  if (path.startsWith('src/')) {
    await row(page, 'src').click();
    await page.locator('.file-browser-location', { hasText: 'src' }).waitFor();
  }
  await row(page, path.split('/').pop()!).click();
  await page.getByRole('textbox', { name: `Edit ${path}` }).waitFor({ state: 'attached' });
  await page.locator('.monaco-editor .view-line').first().waitFor();
  await until('the saved state', async () => (await saveState(page).textContent()) === 'Saved');
}

async function typeAtStart(page: Page, text: string) {
  await page.locator('.monaco-editor .view-lines').click();
  await page.keyboard.press('Control+Home');
  await page.keyboard.type(text);
  await until('unsaved changes', async () => (await saveState(page).textContent()) === 'Unsaved changes');
}

// The editor's visible text; Monaco draws spaces as no-break spaces.
const editorText = async (page: Page) => (await page.locator('.monaco-editor .view-lines').innerText()).replace(/\u00a0/g, ' ');

// The page's style variable as the colour computed styles report.
const variableColour = (page: Page, name: string) =>
  page.evaluate((name) => {
    const probe = document.createElement('span');
    probe.style.color = getComputedStyle(document.documentElement).getPropertyValue(name).trim();
    document.body.append(probe);
    const colour = getComputedStyle(probe).color;
    probe.remove();
    return colour;
  }, name);

const editorBackground = (page: Page) =>
  page.locator('.monaco-editor .monaco-editor-background').evaluate((element) => getComputedStyle(element).backgroundColor);

describe('browsing and editing', () => {
  it('opens a folder, browses, opens a file, and Ctrl+S saves it with its revision', async () => {
    const app = await openFiles();
    const { page, calls, fake } = app;
    const projectId = await fake((fake) => (fake.state.openProject as { id: string }).id);
    expect((await calls('list_project_directory')).map((call) => call.args)).toEqual([{ projectId, path: '' }]);
    expect(await fileList(page).getByRole('button').allTextContents()).toEqual(['docs', 'src', 'notes.txt', 'package.json', 'README.md', 'sharedUnavailable']);
    const shared = fileList(page).getByRole('button', { name: /^shared/ });
    expect(await shared.isDisabled()).toBe(true);
    expect(await shared.getAttribute('title')).toBe('shared — linked or unsupported file');
    expect(await view(page).getByRole('button', { name: 'Parent folder' }).isDisabled()).toBe(true);
    await view(page).getByText(folder, { exact: true }).waitFor();
    await page.getByRole('heading', { name: 'Choose a file to start.' }).waitFor();

    await openFile(page, 'src/index.ts');
    expect((await calls('read_project_file')).map((call) => call.args)).toEqual([{ projectId, path: 'src/index.ts' }]);
    expect(await row(page, 'index.ts').getAttribute('aria-current')).toBe('true');
    await page.getByText('UTF-8 · 26 bytes').waitFor();
    await page.getByText('Ctrl+S to save · Ctrl+M toggles Tab focus').waitFor();
    expect(await view(page).getByRole('button', { name: 'Save', exact: true }).isDisabled()).toBe(true);

    await typeAtStart(page, 'ok ');
    await page.getByText('UTF-8 · 29 bytes').waitFor();
    await page.keyboard.press('Control+s');
    await until('saved', async () => (await saveState(page).textContent()) === 'Saved');
    expect((await calls('save_project_file')).map((call) => call.args)).toEqual([
      { projectId, path: 'src/index.ts', content: `ok ${index}`, revision: revision(index) },
    ]);
    expect(await fake((fake) => (fake.state.files as Record<string, string>)['src/index.ts'])).toBe(`ok ${index}`);

    // The next save carries the revision of the saved text.
    await typeAtStart(page, 'x');
    await view(page).getByRole('button', { name: 'Save', exact: true }).click();
    await until('saved again', async () => (await saveState(page).textContent()) === 'Saved');
    expect((await calls('save_project_file'))[1]!.args.revision).toBe(revision(`ok ${index}`));

    await view(page).getByRole('button', { name: 'Parent folder' }).click();
    await row(page, 'README.md').waitFor();
    expect((await calls('list_project_directory')).map((call) => call.args.path)).toEqual(['', 'src', '']);
  });

  it('a stale revision shows the conflict and keeps the edits until they are discarded', async () => {
    const app = await openFiles();
    const { page, fake, calls } = app;
    await openFile(page, 'src/index.ts');
    await typeAtStart(page, 'mine ');
    await fake((fake) => {
      (fake.state.files as Record<string, string>)['src/index.ts'] = 'export const answer = 43;\n';
    });
    await page.keyboard.press('Control+s');
    await view(page).getByRole('alert').filter({ hasText: conflictText }).waitFor();
    expect(await saveState(page).textContent()).toBe('Unsaved changes');
    expect(await editorText(page)).toContain('mine export const answer = 42;');
    await app.screenshot('files-conflict');

    // "Reload" asks first; discarding the edits shows the file as it is on disk.
    await view(page).getByRole('button', { name: 'Reload' }).click();
    await keepDialog(page).getByRole('button', { name: 'Discard edits' }).click();
    await until('the file from disk', async () => (await editorText(page)).includes('answer = 43;'));
    expect(await saveState(page).textContent()).toBe('Saved');
    expect((await calls('read_project_file')).length).toBe(2);
    expect(await view(page).getByRole('alert').count()).toBe(0);
  });

  it('a save with a warning shows it as a notice, and the file counts as saved', async () => {
    const warning = 'Your file was saved, but its activity record could not be completed. Restart the app before editing more files.';
    const { page } = await openFiles({
      prepare: (fake) => {
        const handlers = (fake as unknown as { handlers: Map<string, (args: unknown) => Promise<Record<string, unknown>>> }).handlers;
        const save = handlers.get('save_project_file')!;
        fake.on('save_project_file', async (args) => ({
          ...(await save(args)),
          warning: 'Your file was saved, but its activity record could not be completed. Restart the app before editing more files.',
        }));
      },
    });
    await openFile(page, 'notes.txt');
    await typeAtStart(page, 'Also ');
    await page.keyboard.press('Control+s');
    await view(page).getByRole('status').filter({ hasText: warning }).waitFor();
    expect(await view(page).getByRole('alert').count()).toBe(0);
    expect(await saveState(page).textContent()).toBe('Saved');
  });

  it('creates a file with the trimmed name and opens it; a refused name keeps the dialog', async () => {
    const app = await openFiles();
    const { page, calls, fake } = app;
    await row(page, 'src').click();
    await page.locator('.file-browser-location', { hasText: 'src' }).waitFor();
    await view(page).getByRole('button', { name: 'New file' }).click();
    const dialog = page.getByRole('dialog', { name: 'New file' });
    await dialog.getByText('Create in src. Existing files are kept.').waitFor();
    const name = dialog.getByRole('textbox', { name: 'Name' });
    await until('the focus on the name', () => name.evaluate((element) => element === document.activeElement));
    expect(await dialog.getByRole('button', { name: 'Create' }).isDisabled()).toBe(true);
    await name.fill('index.ts');
    await dialog.getByRole('button', { name: 'Create' }).click();
    await dialog.getByRole('alert').filter({ hasText: 'A file or folder with this name already exists. Choose another name.' }).waitFor();
    await app.screenshot('files-create-refused');

    await name.fill('  util.ts ');
    await dialog.getByRole('button', { name: 'Create' }).click();
    await dialog.waitFor({ state: 'detached' });
    await page.getByRole('textbox', { name: 'Edit src/util.ts' }).waitFor({ state: 'attached' });
    const projectId = await fake((fake) => (fake.state.openProject as { id: string }).id);
    expect((await calls('create_project_entry')).map((call) => call.args)).toEqual([
      { projectId, directory: 'src', name: 'index.ts', kind: 'file' },
      { projectId, directory: 'src', name: 'util.ts', kind: 'file' },
    ]);
    expect(await row(page, 'util.ts').getAttribute('aria-current')).toBe('true');
    await page.getByText('UTF-8 · 0 bytes').waitFor();
  });

  it('a file that begins with U+FEFF opens unchanged and keeps the mark when saved', async () => {
    const { page, calls } = await openFiles();
    await openFile(page, 'src/bom.md');
    await page.getByText('UTF-8 · 11 bytes').waitFor();
    await typeAtStart(page, 'My ');
    await page.keyboard.press('Control+s');
    await until('saved', async () => (await saveState(page).textContent()) === 'Saved');
    expect((await calls('save_project_file'))[0]!.args.content).toBe('\uFEFFMy # Notes\n');
  });

  it.each([
    ['CRLF and LF', 'src/mixed.txt', 'one\r\ntwo\nthree\r\nfour\n', 'one\r\nxtwo\nthree\r\nfour\n'],
    ['lone CR', 'src/classic.txt', 'one\rtwo\rthree\r', 'one\rxtwo\rthree\r'],
  ])('a file with %s line ends keeps every line end it had when a key is typed and saved', async (_ends, path, file, saved) => {
    const { page, calls } = await openFiles({ files: { [path]: file } });
    await openFile(page, path);
    await page.getByText(`UTF-8 · ${file.length} bytes`).waitFor();
    const typeOnLineTwo = async () => {
      await page.keyboard.press('Control+Home');
      await page.keyboard.press('ArrowDown');
      await page.keyboard.type('x');
    };
    await page.locator('.monaco-editor .view-lines').click();
    await typeOnLineTwo();
    await until('unsaved changes', async () => (await saveState(page).textContent()) === 'Unsaved changes');
    // Undone, the text is the file again.
    await page.keyboard.press('Control+z');
    await until('nothing unsaved', async () => (await saveState(page).textContent()) === 'Saved');
    await typeOnLineTwo();
    await page.getByText(`UTF-8 · ${saved.length} bytes`).waitFor();
    await page.keyboard.press('Control+s');
    await until('saved', async () => (await saveState(page).textContent()) === 'Saved');
    expect((await calls('save_project_file')).map((call) => call.args.content)).toEqual([saved]);
  });

  it('JSON is checked by the language service in its own worker, under the page policy', async () => {
    const { page } = await openFiles();
    await openFile(page, 'package.json');
    expect(await page.locator('.monaco-editor .squiggly-error').count()).toBe(0);
    await typeAtStart(page, 'oops');
    await page.locator('.monaco-editor .squiggly-error').first().waitFor({ state: 'attached' });
    const scripts = await page.evaluate(() => performance.getEntriesByType('resource').map((entry) => new URL(entry.name).pathname));
    expect(scripts.some((path) => /^\/assets\/json\.worker-[\w-]+\.js$/.test(path))).toBe(true);
  });

  it.each([
    ['src/App.TSX', 'typescript', true],
    ['notes.txt', 'plain text', false],
  ])('%s is coloured as %s', async (path, _language, coloured) => {
    const { page } = await openFiles();
    await openFile(page, path);
    const word = path.endsWith('TSX') ? 'export' : 'Remember';
    const token = page.locator('.monaco-editor .view-line span span', { hasText: new RegExp(`^${word}$`) }).first();
    await until('the tokens', async () => (await token.count()) > 0 || !coloured);
    const colour = coloured
      ? await token.evaluate((element) => getComputedStyle(element).color)
      : await page
          .locator('.monaco-editor .view-line span span')
          .first()
          .evaluate((element) => getComputedStyle(element).color);
    expect(colour).toBe(await variableColour(page, coloured ? '--primary' : '--foreground'));
  });
});

// Each action that would replace the document: whether it asks, and what runs once the edits
// are discarded.
describe('the unsaved-edits dialog', () => {
  type Case = [name: string, act: (page: Page) => Promise<void>, asks: boolean, after: (app: App) => Promise<void>];
  const cases: Case[] = [
    [
      'opening another file',
      (page) => row(page, 'App.TSX').click(),
      true,
      async ({ page }) => page.getByRole('textbox', { name: 'Edit src/App.TSX' }).waitFor({ state: 'attached' }),
    ],
    [
      'Reload',
      (page) => view(page).getByRole('button', { name: 'Reload' }).click(),
      true,
      async ({ page, calls }) => {
        await until('the second read', async () => (await calls('read_project_file')).length === 2);
        await until('the text from disk', async () => !(await editorText(page)).includes('draft'));
      },
    ],
    [
      'Change folder',
      (page) => view(page).getByRole('button', { name: 'Change folder' }).click(),
      true,
      async ({ page, calls }) => {
        await until('the folder dialog', async () => (await calls('choose_project')).length === 2);
        await page.getByRole('heading', { name: 'Choose a file to start.' }).waitFor();
      },
    ],
    [
      'New file',
      (page) => view(page).getByRole('button', { name: 'New file' }).click(),
      true,
      async ({ page }) => page.getByRole('dialog', { name: 'New file' }).waitFor(),
    ],
    [
      'New folder',
      (page) => view(page).getByRole('button', { name: 'New folder' }).click(),
      false,
      async ({ page }) => page.getByRole('dialog', { name: 'New folder' }).waitFor(),
    ],
    [
      'a folder row',
      async (page) => {
        await view(page).getByRole('button', { name: 'Parent folder' }).click();
        await row(page, 'docs').click();
      },
      false,
      async ({ page }) => page.getByText('This folder is empty.').waitFor(),
    ],
  ];

  it.each(cases)('%s', async (_name, act, asks, after) => {
    const app = await openFiles();
    const { page, calls } = app;
    await openFile(page, 'src/index.ts');
    await typeAtStart(page, 'draft ');
    const before = (await calls()).length;
    await act(page);
    if (!asks) {
      await after(app);
      expect(await keepDialog(page).count()).toBe(0);
      expect(await saveState(page).textContent()).toBe('Unsaved changes');
      return;
    }
    await keepDialog(page).getByText('You have unsaved edits in src/index.ts. Save them before continuing, or discard the edits.').waitFor();
    expect((await calls()).slice(before)).toEqual([]);
    // "Cancel" leaves everything as it was; then "Discard edits" runs the action.
    await keepDialog(page).getByRole('button', { name: 'Cancel', exact: true }).click();
    await keepDialog(page).waitFor({ state: 'detached' });
    expect(await saveState(page).textContent()).toBe('Unsaved changes');
    await act(page);
    await keepDialog(page).getByRole('button', { name: 'Discard edits' }).click();
    await keepDialog(page).waitFor({ state: 'detached' });
    await after(app);
    expect((await calls('save_project_file')).length).toBe(0);
  });

  it('"Save and continue" saves, then runs the action; a failed save keeps the dialog and the action', async () => {
    const app = await openFiles();
    const { page, fake, calls } = app;
    await openFile(page, 'src/index.ts');
    await typeAtStart(page, 'draft ');
    await fake((fake) => {
      (fake.state.files as Record<string, string>)['src/index.ts'] = 'changed elsewhere\n';
    });
    await row(page, 'App.TSX').click();
    await keepDialog(page).getByRole('button', { name: 'Save and continue' }).click();
    await keepDialog(page).getByRole('alert').filter({ hasText: conflictText }).waitFor();
    await app.screenshot('files-keep-dialog-conflict');
    expect((await calls('read_project_file')).length).toBe(1);

    // While the save runs the dialog cannot be answered or closed.
    await fake((fake) => {
      (fake.state.files as Record<string, string>)['src/index.ts'] = 'export const answer = 42;\n';
      fake.hold('save_project_file');
    });
    await keepDialog(page).getByRole('button', { name: 'Save and continue' }).click();
    await until('the held save', async () => (await fake((fake) => fake.heldCalls('save_project_file').length)) === 1);
    for (const name of ['Cancel', 'Discard edits', 'Save and continue'])
      expect(await keepDialog(page).getByRole('button', { name, exact: true }).isDisabled()).toBe(true);
    await page.keyboard.press('Escape');
    await keepDialog(page).getByRole('button', { name: 'Cancel file switch' }).click();
    expect(await keepDialog(page).count()).toBe(1);
    expect(await saveState(page).textContent()).toBe('Saving…');
    await fake((fake) => {
      fake.hold('save_project_file', false);
      const call = fake.heldCalls('save_project_file')[0]!;
      const handlers = (fake as unknown as { handlers: Map<string, (args: unknown) => unknown> }).handlers;
      void Promise.resolve(handlers.get('save_project_file')!(call.args)).then((saved) => fake.release('save_project_file', saved));
    });
    await keepDialog(page).waitFor({ state: 'detached' });
    await page.getByRole('textbox', { name: 'Edit src/App.TSX' }).waitFor({ state: 'attached' });
    expect(await fake((fake) => (fake.state.files as Record<string, string>)['src/index.ts'])).toBe(`draft ${index}`);
  });
});

describe('the window close guard', () => {
  type Case = [
    name: string,
    edits: boolean,
    answer: 'discard' | 'save' | null,
    prepare: ((fake: Fake) => void) | undefined,
    closes: boolean,
    notice: string | null,
  ];
  const cases: Case[] = [
    ['nothing unsaved: the window closes at once', false, null, undefined, true, null],
    ['unsaved edits, then "Discard edits"', true, 'discard', undefined, true, null],
    ['unsaved edits, then "Save and continue"', true, 'save', undefined, true, null],
    [
      'the close command fails: the window stays',
      true,
      'discard',
      (fake) => fake.reject('plugin:window|close', 'no window'),
      false,
      'The window could not close. Try the window close button again.',
    ],
  ];

  it.each(cases)('%s', async (_name, edits, answer, prepare, closes, notice) => {
    const app = await openFiles({ prepare });
    const { page, fake, calls } = app;
    await until('the close listener', () => fake((fake) => fake.listening('lumavell://close-requested')));
    await openFile(page, 'src/index.ts');
    if (edits) await typeAtStart(page, 'draft ');
    await fake((fake) => fake.emit('lumavell://close-requested'));
    if (answer !== null) {
      await keepDialog(page).waitFor();
      await page.waitForTimeout(100);
      expect(await calls('plugin:window|destroy')).toEqual([]);
      if (answer === 'discard') await app.screenshot('files-close-guard');
      await keepDialog(page)
        .getByRole('button', { name: answer === 'discard' ? 'Discard edits' : 'Save and continue' })
        .click();
      await keepDialog(page).waitFor({ state: 'detached' });
    }
    if (closes) await until('the window is destroyed', async () => (await calls('plugin:window|destroy')).length === 1);
    else await view(page).getByRole('alert').filter({ hasText: notice! }).waitFor();
    expect(await fake((fake) => fake.state.closed === true)).toBe(closes);
    expect((await calls('save_project_file')).length).toBe(answer === 'save' ? 1 : 0);
  });

  it('a close listener that cannot start says so', async () => {
    const { page, calls } = await openFiles({
      prepare: (fake) => {
        const handlers = (fake as unknown as { handlers: Map<string, (args: { event: string }) => unknown> }).handlers;
        const listen = handlers.get('plugin:event|listen')!;
        fake.on('plugin:event|listen', (args) => {
          if (args.event === 'lumavell://close-requested') throw { rejection: 'not allowed' };
          return listen(args as { event: string });
        });
      },
    });
    await view(page).getByRole('alert').filter({ hasText: 'Close protection could not start. Save your changes before closing the app.' }).waitFor();
    expect((await calls('plugin:event|listen')).map((call) => call.args.event)).toContain('lumavell://close-requested');
  });
});

// A file of every registered language, each with a web address in it; the JSON file, first, has
// a query and a fragment in its address and also names a local file.
const languageFiles: Record<string, string> = {
  'links.json': '{\n  "homepage": "https://example.com/json?tab=1&view=all#top",\n  "manual": "file:///etc/hosts",\n  "name": "web"\n}\n',
  'main.ts': '// Docs: https://example.com/typescript\nexport const x = 1;\n',
  'app.js': '// Docs: https://example.com/javascript\nconsole.log(1);\n',
  'main.rs': '// Docs: https://example.com/rust\nfn main() {}\n',
  'tool.py': '# Docs: https://example.com/python\nprint(1)\n',
  'site.css': '/* Docs: https://example.com/css */\nbody { margin: 0; }\n',
  'page.html': '<!-- Docs: https://example.com/html -->\n<p>hi</p>\n',
  'guide.md': 'Docs: https://example.com/markdown\n',
  'run.sh': '# Docs: https://example.com/shell\necho 1\n',
  'config.yml': '# Docs: https://example.com/yaml\nname: web\n',
};
const addressIn = (path: string) => languageFiles[path]!.match(/https:[^"\s]+/)![0];

// A piece of text as the editor draws it once it stands in a span of its own (a token or a link).
const drawn = (page: Page, text: string) =>
  page.locator('.monaco-editor .view-line span span', { hasText: new RegExp(`^${text.replace(/[.*+?^${}()|[\]\\/]/g, '\\$&')}$`) }).first();

// The editor's context menu takes a click only once it has been open a moment (it drops clicks
// that land right after it opens), so a click that is dropped is made again while the menu stays.
async function chooseFromEditorMenu(page: Page, name: string) {
  const entry = page.getByRole('menuitem', { name });
  await until(`the menu entry ${name} chosen`, async () => {
    if ((await entry.count()) === 0) return true;
    await entry.click({ timeout: 2000 }).catch(() => undefined);
    return entry.waitFor({ state: 'detached', timeout: 1000 }).then(
      () => true,
      () => false,
    );
  });
}

// What leaves the page: addresses handed to the host's opener, calls of window.open, new pages.
async function watchOpens(app: App) {
  await app.page.evaluate(() => {
    const opened: string[] = [];
    (window as unknown as { __opened: string[] }).__opened = opened;
    const open = window.open.bind(window);
    window.open = (...args: Parameters<typeof window.open>) => {
      opened.push(String(args[0]));
      return open(...args);
    };
  });
  return {
    opener: async () => (await app.calls('plugin:opener|open_url')).map((call) => call.args.url),
    windowOpens: () => app.page.evaluate(() => (window as unknown as { __opened: string[] }).__opened),
    pages: () => app.page.context().pages().length,
  };
}

const findWidget = (page: Page) => page.getByRole('dialog', { name: 'Find / Replace' });

describe('the editor in every language', () => {
  it('after a JSON file, each language takes keys and finds', async () => {
    const { page } = await openFiles({ files: languageFiles });
    for (const path of Object.keys(languageFiles)) {
      await openFile(page, path);
      await typeAtStart(page, 'x');
      await page.keyboard.press('Control+z');
      await until(`${path} as saved`, async () => (await saveState(page).textContent()) === 'Saved');
      await page.keyboard.press('Control+f');
      await findWidget(page).getByRole('textbox', { name: 'Find' }).fill('Docs');
      await findWidget(page)
        .getByText(path.endsWith('.json') ? 'No results' : '1 of 1')
        .waitFor();
      await page.keyboard.press('Escape');
      await findWidget(page).waitFor({ state: 'hidden' });
    }
  });

  it('after a JSON file, Ctrl+click on an address in each language opens it through the opener', async () => {
    const app = await openFiles({ files: languageFiles });
    const { page } = app;
    const opens = await watchOpens(app);
    const paths = Object.keys(languageFiles);
    for (const [index, path] of paths.entries()) {
      await openFile(page, path);
      await drawn(page, addressIn(path)).click({ modifiers: ['Control'] });
      await until(`the address in ${path}`, async () => (await opens.opener()).length === index + 1);
    }
    expect(await opens.opener()).toEqual(paths.map(addressIn));
    expect(await opens.windowOpens()).toEqual([]);
    expect(opens.pages()).toBe(1);
  });

  it('a link opens only through the opener, from its hover too; a local file opens nothing', async () => {
    const app = await openFiles({ files: languageFiles });
    const { page } = app;
    const opens = await watchOpens(app);
    const address = 'https://example.com/json?tab=1&view=all#top';
    await openFile(page, 'links.json');
    await drawn(page, address).hover();
    const hover = page.getByRole('tooltip').filter({ hasText: 'Follow link' });
    await hover.waitFor();
    await app.screenshot('files-link-hover');
    await hover.getByRole('link', { name: 'Follow link' }).click();
    await until('the address from the hover', async () => (await opens.opener()).length === 1);
    // The local file's address is passed over; the next address opens after it.
    await drawn(page, 'file:///etc/hosts').click({ modifiers: ['Control'] });
    // The pointer leaves the editor, and any hover over the lines closes, before the next click.
    await page.mouse.move(0, 0);
    await hover.waitFor({ state: 'hidden' });
    await drawn(page, address).click({ modifiers: ['Control'] });
    await until('the second address', async () => (await opens.opener()).length === 2);
    expect(await opens.opener()).toEqual([address, address]);
    expect(await opens.windowOpens()).toEqual([]);
    expect(opens.pages()).toBe(1);
    expect(new URL(page.url()).protocol).toBe('http:');
    await view(page).getByRole('textbox', { name: 'Edit links.json' }).waitFor({ state: 'attached' });
  });

  it('replace, go to line, folding, the context menu, copy and paste, problems and F1 after a JSON file', async () => {
    const app = await openFiles({ files: languageFiles });
    const { page } = app;
    await openFile(page, 'links.json');
    await openFile(page, 'main.ts');
    const editor = page.locator('.monaco-editor .view-lines');
    await editor.click();
    await page.keyboard.press('Control+h');
    await findWidget(page).getByRole('textbox', { name: 'Find' }).fill('const');
    await findWidget(page).getByRole('textbox', { name: 'Replace' }).fill('let');
    await findWidget(page)
      .getByRole('button', { name: /^Replace All/ })
      .click();
    await until('the replaced word', async () => (await editorText(page)).includes('export let x = 1;'));
    await page.keyboard.press('Escape');

    await page.keyboard.press('Control+g');
    await page.getByRole('textbox', { name: /^Go to line/ }).waitFor();
    await page.keyboard.type('2');
    const goTo = page.getByText("Press 'Enter' to go to line 2", { exact: false });
    await goTo.waitFor();
    await page.keyboard.press('Enter');
    await goTo.waitFor({ state: 'hidden' });
    await page.keyboard.type('/* two */ ');
    await until('the text on line 2', async () => (await editorText(page)).includes('/* two */ export let x'));

    // Copy line 2 and paste it as line 3; cut everything from the context menu.
    await page.keyboard.press('End');
    await page.keyboard.press('Shift+Home');
    await page.keyboard.press('Control+c');
    await page.keyboard.press('Control+End');
    await page.keyboard.press('Control+v');
    await until('the pasted line', async () => (await editorText(page)).split('/* two */').length === 3);
    await page.keyboard.press('Control+a');
    await drawn(page, 'export').click({ button: 'right' });
    await chooseFromEditorMenu(page, 'Cut');
    await until('the cut text', async () => (await editorText(page)).trim() === '');

    await page.keyboard.press('F1');
    await page.keyboard.type('done');
    await until('typing after F1', async () => (await editorText(page)).includes('done'));

    // Folding and a problem's hover in JSON.
    await row(page, 'links.json').click();
    await keepDialog(page).getByRole('button', { name: 'Discard edits' }).click();
    await page.getByRole('textbox', { name: 'Edit links.json' }).waitFor({ state: 'attached' });
    await page.locator('.monaco-editor .view-line').first().waitFor();
    await editor.click();
    await page.keyboard.press('Control+Home');
    await page.keyboard.press('Control+Shift+BracketLeft');
    await until('the folded object', async () => !(await editorText(page)).includes('homepage'));
    await page.keyboard.press('Control+Shift+BracketRight');
    await until('the unfolded object', async () => (await editorText(page)).includes('homepage'));
    await page.keyboard.press('Control+End');
    await page.keyboard.type('oops');
    await page.locator('.monaco-editor .squiggly-error').first().waitFor({ state: 'attached' });
    await drawn(page, 'oops').hover();
    await page.getByRole('tooltip').filter({ hasText: 'View Problem' }).waitFor();
    await page.keyboard.press('Alt+F8');
    await page.getByText('1 of 1 problem').waitFor();
    await app.screenshot('files-json-problem');
  });
});

describe('the editor in each theme', () => {
  it.each(['rose-pine', 'rose-pine-moon', 'rose-pine-dawn'])('%s', async (theme) => {
    const app = await openFiles({ theme });
    const { page } = app;
    await openFile(page, 'src/App.TSX');
    expect(await editorBackground(page)).toBe(await variableColour(page, '--background'));
    await page.locator('.monaco-editor .view-lines').click();
    await page.keyboard.press('Control+Home');
    await page.keyboard.press('Shift+End');
    await app.screenshot(`files-${theme}`);
    await typeAtStart(page, 'x');
    await row(page, 'index.ts').click();
    await keepDialog(page).waitFor();
    await page.waitForTimeout(250);
    await app.screenshot(`files-keep-dialog-${theme}`);
  });

  it('recolours an open editor when the theme changes', async () => {
    const app = await openFiles();
    const { page } = app;
    await openFile(page, 'src/App.TSX');
    const main = await editorBackground(page);
    await page.getByRole('button', { name: 'Settings' }).click();
    await page
      .getByRole('dialog', { name: 'Make it yours' })
      .getByRole('button', { name: /Rosé Pine Dawn/ })
      .click();
    await until('Dawn', async () => (await page.evaluate(() => document.documentElement.className)) === 'rose-pine-dawn');
    await page.keyboard.press('Escape');
    await until('the editor recoloured', async () => (await editorBackground(page)) !== main);
    expect(await editorBackground(page)).toBe(await variableColour(page, '--background'));
    const keyword = page.locator('.monaco-editor .view-line span span', { hasText: /^export$/ }).first();
    expect(await keyword.evaluate((element) => getComputedStyle(element).color)).toBe(await variableColour(page, '--primary'));
  });

  it('stacks the panes in a narrow window', async () => {
    const app = await openFiles({ viewport: { width: 600, height: 760 } });
    const { page } = app;
    await openFile(page, 'src/index.ts');
    const browser = await page.getByRole('region', { name: 'File browser' }).boundingBox();
    const editor = await page.locator('.monaco-editor').boundingBox();
    expect(browser!.width).toBeGreaterThan(500);
    expect(editor!.y).toBeGreaterThan(browser!.y + browser!.height - 1);
    await app.screenshot('files-narrow');
  });
});

describe('the browser preview', () => {
  it('cannot open a folder', async () => {
    const app = await rig.preview();
    const { page } = app;
    await page.getByRole('group', { name: 'Workspace views' }).getByRole('button', { name: 'Files' }).click();
    await view(page).getByText('Open the desktop app to work with local files.').waitFor();
    expect(await view(page).getByRole('button', { name: 'Open folder' }).isDisabled()).toBe(true);
    await app.screenshot('files-preview');
  });
});
