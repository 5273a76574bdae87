// The terminal view printing 10 MiB of a fixed text through a real shell (`cat` in bash), timed
// from the Enter key until the frame showing the last line was painted, beside its floor: a bare
// xterm.js page in the same engine (MiniBrowser), of the same size, fed the same bytes, timed
// until its write callbacks drained and the next frame was painted. Runs alternate between the
// two, the first pair a warm-up; the figure is the median of the pairs' ratios. Target: within
// 1.25x of the floor. Under xvfb-run.
import fs from 'node:fs';
import path from 'node:path';
import { afterAll, expect, it } from 'vitest';
import { By, Key, Session } from '../../ui/tests/window/support/driver';
import { removeTempFolders, tempFolder, waitFor } from '../../ui/tests/window/support/program';
import { buildFloors, FloorBrowser, inPage, programMonoFont, programReady, serve } from './support/floors';
import { report, type Round } from './support/rounds';

// Single rounds scatter widely on a busy machine; the median of this many moves by a few
// hundredths from one run of the benchmark to the next.
const runs = 31;
const allowed = 1.25;
const mib = 2 ** 20;
// The backend reads the console this much at a time.
const piece = 16384;

afterAll(removeTempFolders);

// Numbered lines of one sentence, `bytes` long in all, ending with a line feed.
function fixedText(bytes: number): string {
  const lines: string[] = [];
  let size = 0;
  for (let line = 1; size < bytes; line += 1) {
    const text = `${String(line).padStart(6, '0')} Pack my box with five dozen liquor jugs; the quick brown fox jumps.\n`;
    lines.push(text);
    size += text.length;
  }
  return lines.join('').slice(0, bytes - 1) + '\n';
}

// The terminal's visible lines.
const screenLines = (session: Session) =>
  session.page(async () => [...document.querySelectorAll('.terminal-surface:not([hidden]) .xterm-rows > div')].map((row) => row.textContent ?? ''));

it('prints 10 MiB in the terminal view within 1.25x of a bare xterm.js fed the same bytes', async () => {
  const folder = tempFolder('lumavell-bench-');
  const text = fixedText(10 * mib);
  const lastLine = text.slice(text.lastIndexOf('\n', text.length - 2) + 1, -1);
  const file = path.join(folder, 'output.txt');
  fs.writeFileSync(file, text);
  // What the terminal receives of it: the console turns each line feed into CR LF.
  fs.writeFileSync(path.join(folder, 'fed.txt'), `${text}__END__\n`.replaceAll('\n', '\r\n'));
  const served = await serve([await buildFloors(), folder]);

  const session = await Session.start(tempFolder());
  let floor: FloorBrowser | null = null;
  try {
    const viewport = await programReady(session.driver);
    const font = await programMonoFont(session.driver);
    await (await session.button('Terminal')).click();
    await (await session.button('Bash')).click();
    await waitFor('the prompt', async () => (await screenLines(session)).some((line) => line.trim() !== ''));
    const surface = await session.visible(By.css('.terminal-surface:not([hidden]) .xterm-screen'));
    await surface.click();

    await session.driver.actions().sendKeys('stty size', Key.ENTER).perform();
    const [rows, cols] = (
      await waitFor('the size', async () => (await screenLines(session)).map((line) => /^(\d+) (\d+)\s*$/.exec(line)).find(Boolean))
    )
      .slice(1)
      .map(Number);

    floor = await FloorBrowser.start(viewport);
    const floorViewport = await floor.open(`${served.url}terminal.html?cols=${cols}&rows=${rows}&font=${encodeURIComponent(font)}`);
    const fed = await floor.page(async (url: string, size: number) => (window as any).__load(url, size), `${served.url}fed.txt`, piece);

    const rounds: Round[] = [];
    const floorDrained: number[] = [];
    for (let run = 0; run <= runs; run += 1) {
      const marker = `__END_${run}__`;
      // The marker is split in the command so that only its output matches.
      await session.driver.actions().sendKeys(`cat '${file}'; printf '%s\\n' "__END""_${run}__"`).perform();
      await inPage(session.driver, async (marker: string) => {
        const rows = document.querySelector('.terminal-surface:not([hidden]) .xterm-rows')!;
        (window as any).__printed = new Promise<number>((resolve) => {
          let start = 0;
          const enter = (event: KeyboardEvent) => {
            if (event.key !== 'Enter') return;
            start = performance.now();
            document.removeEventListener('keydown', enter, true);
          };
          document.addEventListener('keydown', enter, true);
          const check = () => {
            if (start === 0 || !(rows.textContent ?? '').includes(marker)) {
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
      await session.driver.actions().sendKeys(Key.ENTER).perform();
      const printed = await inPage(session.driver, async () => (window as any).__printed as Promise<number>);
      // Every line came: the one before the marker is the text's last.
      const screen = (await screenLines(session)).map((line) => line.trimEnd());
      expect(screen[screen.indexOf(marker) - 1]).toBe(lastLine);
      const fedRun = await floor.page(async () => (window as any).__feed() as Promise<{ drained: number; painted: number }>);
      if (run === 0) continue;
      rounds.push({ program: printed, floor: fedRun.painted });
      floorDrained.push(fedRun.drained);
    }

    const ratio = report(
      {
        title: `10 MiB printed in a terminal, ${cols} x ${rows}, page ${viewport.width} x ${viewport.height} (floor ${floorViewport.width} x ${floorViewport.height})`,
        program: 'terminal view, Enter to painted',
        floor: 'bare xterm.js, fed to painted',
        unit: 'ms',
        allowed,
        notes: [`floor's write callbacks drained after ${floorDrained.map((ms) => ms.toFixed(1)).join(' ')} ms; it was fed ${(fed / mib).toFixed(2)} Mi characters`],
      },
      rounds,
    );
    expect(ratio).toBeLessThanOrEqual(allowed);
  } finally {
    await floor?.stop();
    await session.stop();
    await served.close();
  }
});
