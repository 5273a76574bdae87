// The git view of a real repository with 5,000 changed files, timed from the click on its tab
// until the frame showing the changes was painted, beside its floor: the same 5,000 paths and
// labels as one plain list, every row drawn, in a box of the list's size in a bare page in the
// same engine (MiniBrowser). Each showing of the view reads the repository again. Runs alternate
// between the two, the first of each a warm-up; the figure is the median of the rounds' ratios.
// Target: within 1.5x of the floor. Under xvfb-run.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { afterAll, expect, it } from 'vitest';
import { By, Session } from '../../ui/tests/window/support/driver';
import { removeTempFolders, tempFolder } from '../../ui/tests/window/support/program';
import { buildFloors, FloorBrowser, inPage, programReady, serve } from './support/floors';
import { alternate, report } from './support/rounds';

const runs = 7;
const allowed = 1.5;
const changed = 5000;

afterAll(removeTempFolders);

// A committed repository whose files all have a change not yet staged; answers their paths.
function changedRepository(folder: string): string[] {
  const git = (...args: string[]) =>
    execFileSync('git', ['-c', 'user.name=Bench', '-c', 'user.email=bench@example.com', '-c', 'init.defaultBranch=main', ...args], { cwd: folder, stdio: 'pipe' });
  git('init', '-q');
  const paths = Array.from({ length: changed }, (_, index) => `src/group-${String(Math.floor(index / 100)).padStart(2, '0')}/file-${String(index).padStart(4, '0')}.txt`);
  for (const file of paths) {
    fs.mkdirSync(path.join(folder, path.dirname(file)), { recursive: true });
    fs.writeFileSync(path.join(folder, file), `${file}\nfirst line\n`);
  }
  git('add', '-A');
  git('commit', '-q', '-m', 'Start');
  for (const file of paths) fs.appendFileSync(path.join(folder, file), 'changed line\n');
  return paths;
}

it('shows 5,000 changed files in the git view within 1.5x of a plain list of 5,000 rows', async () => {
  const repository = tempFolder('lumavell-bench-repo-');
  const paths = changedRepository(repository);
  expect(execFileSync('git', ['status', '--porcelain'], { cwd: repository, encoding: 'utf8' }).trim().split('\n')).toHaveLength(changed);
  const served = await serve([await buildFloors()]);

  const session = await Session.start(tempFolder(), { LUMAVELL_TEST_PICK: repository });
  // Started by the first run, once the program's list has a size.
  let floor = null as FloorBrowser | null;
  try {
    const viewport = await programReady(session.driver);
    await (await session.button('Add project folder')).click();
    await session.button(path.basename(repository));

    let rows: [string, string][] = [];
    const program = async () => {
      await inPage(session.driver, async (count: string) => {
        (window as any).__shown = new Promise<number>((resolve) => {
          let start = 0;
          const click = () => {
            start = performance.now();
            document.removeEventListener('click', click, true);
          };
          document.addEventListener('click', click, true);
          const check = () => {
            const drawn =
              document.querySelector('[aria-label="Unstaged changes"] .git-count')?.textContent === count && document.querySelector('.git-row') !== null;
            if (start === 0 || !drawn) {
              requestAnimationFrame(check);
              return;
            }
            const channel = new MessageChannel();
            channel.port1.onmessage = () => resolve(performance.now() - start);
            channel.port2.postMessage(0);
          };
          requestAnimationFrame(check);
        });
      }, String(changed));
      await (await session.button('Git')).click();
      const ms = await inPage(session.driver, async () => (window as any).__shown as Promise<number>);
      if (floor === null) {
        // The floor's list box is the program's list's, its rows the program's paths and labels.
        const box = await inPage(session.driver, async () => {
          const list = document.querySelector('.git-files')!.getBoundingClientRect();
          const text = getComputedStyle(document.querySelector('.git-row-path')!);
          return {
            width: Math.round(list.width),
            height: Math.round(list.height),
            font: `${text.fontSize} ${text.fontFamily}`,
            label: document.querySelector('.git-row-label')?.textContent ?? '',
          };
        });
        rows = paths.map((file) => [file, box.label]);
        floor = await FloorBrowser.start(viewport);
        await floor.open(`${served.url}list.html?width=${box.width}&height=${box.height}&font=${encodeURIComponent(box.font)}`);
      }
      await (await session.button('Chat')).click();
      await session.gone(By.css('.git-panel'));
      return ms;
    };
    const plainList = () => floor!.page(async (rows: [string, string][]) => (window as any).__render(rows) as Promise<number>, rows);

    const ratio = report(
      {
        title: `a git view of ${changed} changed files, page ${viewport.width} x ${viewport.height}`,
        program: 'git view, click to painted',
        floor: `plain list of ${changed} rows`,
        unit: 'ms',
        allowed,
      },
      await alternate(runs, program, plainList, 1),
    );
    expect(ratio).toBeLessThanOrEqual(allowed);
  } finally {
    await floor?.stop();
    await session.stop();
    await served.close();
  }
});
