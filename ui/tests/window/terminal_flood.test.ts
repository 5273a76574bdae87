// A terminal that prints without end into a page that is slow to take its messages: the
// program's memory stays bounded while it floods, and closing the terminal is answered at once.
import fs from 'node:fs';
import { afterAll, describe, expect, it } from 'vitest';
import { Session, shellUp } from './support/driver';
import { programPids, removeTempFolders, sleep, tempFolder, waitFor } from './support/program';

const floodSeconds = 30;
const allowedGrowthMiB = 100;
const closeLimitMs = 1000;

afterAll(removeTempFolders);

function residentMiB(pid: number): number {
  const status = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
  return Number(/VmRSS:\s+(\d+)/.exec(status)?.[1]) / 1024;
}

interface Flood {
  id: string;
  bytes: number;
  messages: number;
  // Output that is not the flood's own lines, once the flood has started.
  foreign: number;
  exit: number | null | undefined;
  closed: boolean;
  afterClose: number;
}

describe('a flooding terminal', () => {
  it('keeps the memory bounded while the page lags, and closes at once', async () => {
    const home = tempFolder();
    // The sanitizer's quarantine keeps freed memory on purpose; keep it small so that the
    // figure is the program's own.
    const asan = [process.env.ASAN_OPTIONS, 'quarantine_size_mb=8'].filter(Boolean).join(':');
    const session = await Session.start(home, { ASAN_OPTIONS: asan });
    try {
      await session.driver.manage().setTimeouts({ script: 120_000 });
      // The shell closes every terminal of an earlier page when it starts.
      await shellUp(session.driver, 1000);
      const [pid] = await waitFor('the program', () => programPids(home));
      const before = residentMiB(pid);

      await session.page(async () => {
        const ipc = (window as any).__LUMAVELL_IPC__;
        const flood: Partial<Flood> = { bytes: 0, messages: 0, foreign: 0, closed: false, afterClose: 0 };
        (window as any).__flood = flood;
        // A page busy for a few milliseconds with every message.
        const channel = new ipc.Channel((event: { type: string; data?: string; code?: number | null }) => {
          const started = performance.now();
          while (performance.now() - started < 3);
          if (event.type === 'exit') {
            flood.exit = event.code;
            return;
          }
          const data = event.data ?? '';
          if (flood.bytes! > 1 << 20 && /[^x\r\n]/.test(data)) flood.foreign! += 1;
          flood.bytes! += data.length;
          flood.messages! += 1;
          if (flood.closed) flood.afterClose! += data.length;
        });
        const { id } = await ipc.invoke('terminal_open', { shell: 'gitBash', projectId: null, cols: 120, rows: 40, onEvent: channel });
        flood.id = id;
        await ipc.invoke('terminal_write', { id, data: 'yes "$(head -c 2000 /dev/zero | tr \'\\0\' x)"\r' });
      });

      let peak = before;
      const deadline = Date.now() + floodSeconds * 1000;
      while (Date.now() < deadline) {
        await sleep(250);
        peak = Math.max(peak, residentMiB(pid));
      }

      const closed = await session.page(async () => {
        const flood = (window as any).__flood as Flood;
        const started = performance.now();
        await (window as any).__LUMAVELL_IPC__.invoke('terminal_close', { id: flood.id });
        const took = performance.now() - started;
        flood.closed = true;
        return { took, bytes: flood.bytes, messages: flood.messages, foreign: flood.foreign };
      });
      const ended = await session.page(async () => {
        const flood = (window as any).__flood as Flood;
        const start = Date.now();
        while (flood.exit === undefined && Date.now() - start < 10000) await new Promise((resolve) => setTimeout(resolve, 50));
        return { exit: flood.exit, afterClose: flood.afterClose };
      });
      const after = residentMiB(pid);
      console.log(
        `terminal flood: ${(closed.bytes / 2 ** 20).toFixed(0)} MiB in ${closed.messages} messages over ${floodSeconds} s; ` +
          `resident ${before.toFixed(0)} MiB before, ${peak.toFixed(0)} MiB at most, ${after.toFixed(0)} MiB after closing; ` +
          `terminal_close answered in ${closed.took.toFixed(0)} ms`,
      );

      expect(closed.bytes, 'the flood reached the page').toBeGreaterThan(16 * 2 ** 20);
      expect(closed.foreign, 'flood output arrived garbled').toBe(0);
      expect(peak - before).toBeLessThan(allowedGrowthMiB);
      expect(closed.took).toBeLessThan(closeLimitMs);
      // What the page had not been handed when it closed the terminal is dropped; the exit of
      // the killed shell still comes.
      expect(ended).toEqual({ exit: 137, afterClose: 0 });
    } finally {
      await session.stop();
    }
  });
});
