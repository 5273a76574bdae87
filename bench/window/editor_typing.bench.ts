// The files view opening a 1 MiB TypeScript file in the code editor, timed from the click on its
// row until the frame showing its first line was painted, and then typing 1,000 characters into
// it, each key timed from its keydown until the next frame was painted; beside their floor: a
// bare Monaco page in the same engine (MiniBrowser), with the program's view options in a box of
// the editor's size, reading the same file from a loopback server and typed into the same way.
// Openings alternate between the two, the first pair a warm-up; keys go a hundred at a time into
// each in turn. Each figure is the median of the pairs' ratios. Targets: opening within 1.5x of
// the floor; a key, and the 1,000 keys from the first keydown to the last paint, within 1.25x.
// Under xvfb-run.
import fs from 'node:fs';
import path from 'node:path';
import { afterAll, expect, it } from 'vitest';
import type { WebDriver } from 'selenium-webdriver';
import { By, Session } from '../../ui/tests/window/support/driver';
import { programPids, removeTempFolders, running, tempFolder, waitFor } from '../../ui/tests/window/support/program';
import { buildFloors, FloorBrowser, inPage, programMonoFont, programReady, serve } from './support/floors';
import { median, report, type Round } from './support/rounds';

const opens = 11;
const typingRuns = 3;
const typed = 1000;
const chunk = 100;
const openAllowed = 1.5;
const typingAllowed = 1.25;
const bigMarker = 'LUMAVELL_BENCH_BIG_FILE';
const smallMarker = 'LUMAVELL_BENCH_SMALL_FILE';

afterAll(removeTempFolders);

// Numbered TypeScript functions, exactly `bytes` long.
function typescriptText(bytes: number): string {
  const parts = [`// ${bigMarker}: numbered functions.\n`];
  let size = parts[0]!.length;
  for (let index = 1; size < bytes; index += 1) {
    const part = `export function step${index}(value: number): number {\n  return value * ${index % 97} + ${index};\n}\n`;
    parts.push(part);
    size += part.length;
  }
  const text = parts.join('').slice(0, bytes - 1);
  return `${text}\n`;
}

// Letters and spaces, as prose is typed.
const typedText = Array.from({ length: typed }, (_, index) => 'the quick brown fox jumps over the lazy dog '[index % 44]).join('');

// Times each key from its keydown until the frame after it was painted.
async function startKeyTimes(driver: WebDriver): Promise<void> {
  await inPage(driver, async () => {
    const w = window as any;
    w.__keyTimes = [] as number[];
    w.__firstKey = 0;
    w.__keyTimer = () => {
      const start = performance.now();
      if (w.__firstKey === 0) w.__firstKey = start;
      requestAnimationFrame(() => {
        const channel = new MessageChannel();
        channel.port1.onmessage = () => {
          w.__lastPaint = performance.now();
          w.__keyTimes.push(w.__lastPaint - start);
        };
        channel.port2.postMessage(0);
      });
    };
    document.addEventListener('keydown', w.__keyTimer, true);
  });
}

// The keys' times once `count` were painted, and the time from the first keydown to the last paint.
function keyTimes(driver: WebDriver, count: number): Promise<{ keys: number[]; total: number }> {
  return inPage(driver, async (count: number) => {
    const w = window as any;
    const start = Date.now();
    while (w.__keyTimes.length < count) {
      if (Date.now() - start > 120000) throw new Error(`only ${w.__keyTimes.length} keys were painted`);
      await new Promise((resolve) => setTimeout(resolve, 20));
    }
    const total = w.__lastPaint - w.__firstKey;
    document.removeEventListener('keydown', w.__keyTimer, true);
    return { keys: w.__keyTimes as number[], total };
  }, count);
}

async function typeChunk(driver: WebDriver, text: string): Promise<{ keys: number[]; total: number }> {
  await startKeyTimes(driver);
  await driver.actions().sendKeys(text).perform();
  return keyTimes(driver, text.length);
}

it('opens a 1 MiB file within 1.5x of a bare Monaco page and types 1,000 characters within 1.25x', async () => {
  const project = tempFolder('lumavell-bench-project-');
  const text = typescriptText(2 ** 20);
  fs.writeFileSync(path.join(project, 'big.ts'), text);
  fs.writeFileSync(path.join(project, 'small.ts'), `// ${smallMarker}\nexport const small = 1;\n`);
  const served = await serve([await buildFloors(), project]);

  const home = tempFolder();
  const session = await Session.start(home, { LUMAVELL_TEST_PICK: project });
  let floor: FloorBrowser | null = null;
  try {
    const viewport = await programReady(session.driver);
    const font = await programMonoFont(session.driver);
    await (await session.button('Files')).click();
    await (await session.button('Open folder')).click();

    // Shows a file by its row; answers the time from the click until its first line was painted.
    const openInProgram = async (name: string, marker: string) => {
      const row = await session.button(name);
      await inPage(session.driver, async (marker: string) => {
        (window as any).__opened = new Promise<number>((resolve) => {
          let start = 0;
          const click = () => {
            start = performance.now();
            document.removeEventListener('click', click, true);
          };
          document.addEventListener('click', click, true);
          const check = () => {
            if (start === 0 || !(document.querySelector('.code-editor .view-lines')?.textContent ?? '').includes(marker)) {
              requestAnimationFrame(check);
              return;
            }
            const channel = new MessageChannel();
            channel.port1.onmessage = () => resolve(performance.now() - start);
            channel.port2.postMessage(0);
          };
          requestAnimationFrame(check);
        });
      }, marker);
      await row.click();
      return inPage(session.driver, async () => (window as any).__opened as Promise<number>);
    };

    // The editor's code loads with the first file.
    await openInProgram('small.ts', smallMarker);
    const box = await inPage(session.driver, async () => {
      const editor = document.querySelector('.code-editor')!.getBoundingClientRect();
      return { width: Math.round(editor.width), height: Math.round(editor.height) };
    });
    floor = await FloorBrowser.start(viewport);
    await floor.open(`${served.url}editor.html?width=${box.width}&height=${box.height}&font=${encodeURIComponent(font)}`);

    const opened: Round[] = [];
    for (let run = 0; run <= opens; run += 1) {
      if (run > 0) await openInProgram('small.ts', smallMarker);
      const ms = await openInProgram('big.ts', bigMarker);
      const floorOpen = await floor.page(
        async (url: string, marker: string) => (window as any).__open(url, marker) as Promise<{ ms: number; length: number }>,
        `${served.url}big.ts`,
        bigMarker,
      );
      expect(floorOpen.length).toBe(text.length);
      if (run === 0) continue;
      opened.push({ program: ms, floor: floorOpen.ms });
    }

    const keys: Round[] = [];
    const totals: Round[] = [];
    for (let run = 0; run < typingRuns; run += 1) {
      await (await session.driver.findElement(By.css('.code-editor .view-lines'))).click();
      await (await floor.driver.findElement(By.css('#editor .view-lines'))).click();
      const typing = { keys: [] as number[], total: 0 };
      const floorTyping = { keys: [] as number[], total: 0 };
      // A hundred keys at a time into each, so that both see the same load.
      for (let at = 0; at < typed; at += chunk) {
        const text = typedText.slice(at, at + chunk);
        for (const [driver, into] of [
          [session.driver, typing],
          [floor.driver, floorTyping],
        ] as const) {
          const { keys, total } = await typeChunk(driver, text);
          into.keys.push(...keys);
          into.total += total;
        }
      }
      keys.push({ program: median(typing.keys), floor: median(floorTyping.keys) });
      totals.push({ program: typing.total / 1000, floor: floorTyping.total / 1000 });
    }
    // Every key reached the document.
    const footer = await inPage(session.driver, async () => document.querySelector('.editor-footer')?.textContent ?? '');
    expect(Number(/UTF-8 · ([\d.,\s]+) bytes/.exec(footer)?.[1]?.replace(/\D/g, ''))).toBe(2 ** 20 + typed * typingRuns);

    const sizes = `a 1 MiB TypeScript file in the code editor (${box.width} x ${box.height}), page ${viewport.width} x ${viewport.height}`;
    const figures = [
      report({ title: `${sizes}: click to first line painted`, program: 'files view', floor: 'bare Monaco', unit: 'ms', allowed: openAllowed }, opened),
      report(
        { title: `keystroke to next frame (median of ${typed} keys per run)`, program: 'files view', floor: 'bare Monaco', unit: 'ms', allowed: typingAllowed },
        keys,
      ),
      report({ title: `${typed} keys, first keydown to last paint`, program: 'files view', floor: 'bare Monaco', unit: 's', allowed: typingAllowed }, totals),
    ];
    expect(figures[0]).toBeLessThanOrEqual(openAllowed);
    for (const ratio of figures.slice(1)) expect(ratio).toBeLessThanOrEqual(typingAllowed);
  } finally {
    await floor?.stop();
    await session.stop();
    // The unsaved edits hold the window's close; the program goes by its id, and is gone before
    // its HOME is removed.
    const left = programPids(home).filter(running);
    for (const pid of left) process.kill(pid, 'SIGKILL');
    await waitFor('the program to end', () => !left.some(running));
    await served.close();
  }
});
