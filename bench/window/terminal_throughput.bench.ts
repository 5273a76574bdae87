// A terminal's throughput into the real page: 200 MiB of base64 text printed by `cat` in a
// terminal, timed from the command until the page has received all of it, beside `cat` of the
// same bytes to /dev/null. The two alternate, and the ratio shown is the median of the rounds'
// ratios; it is held to no limit. Also the program's resident memory while it runs. Under xvfb-run.
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { afterAll, expect, it } from 'vitest';
import { Session, shellUp } from '../../ui/tests/window/support/driver';
import { programPids, removeTempFolders, sleep, tempFolder, waitFor } from '../../ui/tests/window/support/program';
import { alternate, median, report } from './support/rounds';

const randomMiB = 150; // base64 makes 200 MiB of text of it
const mib = 2 ** 20;
const runs = 3;

afterAll(removeTempFolders);

function residentMiB(pid: number): number {
  return Number(/VmRSS:\s+(\d+)/.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'))?.[1]) / 1024;
}

it('prints the terminal throughput into the page beside cat to /dev/null', async () => {
  const folder = tempFolder('lumavell-bench-');
  const file = path.join(folder, 'output.txt');
  execFileSync('sh', ['-c', `head -c ${randomMiB * mib} /dev/urandom | base64 > '${file}'`]);
  const size = fs.statSync(file).size;
  const lines = Number(execFileSync('sh', ['-c', `wc -l < '${file}'`], { encoding: 'utf8' }).trim());

  spawnSync('sh', ['-c', `cat '${file}' > /dev/null`]); // into the page cache
  const catToNull = async () => {
    const start = process.hrtime.bigint();
    spawnSync('sh', ['-c', `cat '${file}' > /dev/null`]);
    return Number(process.hrtime.bigint() - start) / 1e9;
  };

  const home = tempFolder();
  const session = await Session.start(home);
  try {
    await session.driver.manage().setTimeouts({ script: 600_000 });
    await shellUp(session.driver, 1000);
    const [pid] = await waitFor('the program', () => programPids(home));
    const before = residentMiB(pid);
    let peak = before;
    let sampling = true;
    const sampler = (async () => {
      while (sampling) {
        peak = Math.max(peak, residentMiB(pid));
        await sleep(200);
      }
    })();

    const messages: number[] = [];
    const intoPage = async () => {
      const measured = await session.page(async (target: string) => {
        const ipc = (window as any).__LUMAVELL_IPC__;
        let bytes = 0;
        let messages = 0;
        let tail = '';
        let ended: () => void = () => {};
        const end = new Promise<void>((resolve) => (ended = () => resolve()));
        const channel = new ipc.Channel((event: { type: string; data?: string }) => {
          if (event.type !== 'output' || !event.data) return;
          bytes += event.data.length;
          messages += 1;
          tail = (tail + event.data.slice(-64)).slice(-64);
          if (tail.includes('__END__')) ended();
        });
        const { id } = await ipc.invoke('terminal_open', { shell: 'gitBash', projectId: null, cols: 120, rows: 40, onEvent: channel });
        await ipc.invoke('terminal_write', { id, data: 'stty -echo; printf "%s\\n" "__RE""ADY__"\r' });
        while (!tail.includes('__READY__')) await new Promise((resolve) => setTimeout(resolve, 20));
        const start = performance.now();
        const startBytes = bytes;
        const startMessages = messages;
        // The marker is split in the command so that only its output matches.
        await ipc.invoke('terminal_write', { id, data: `cat '${target}'; printf "%s\\n" "__E""ND__"\r` });
        await end;
        const seconds = (performance.now() - start) / 1000;
        await ipc.invoke('terminal_close', { id });
        return { bytes: bytes - startBytes, messages: messages - startMessages, seconds };
      }, file);
      // The console writes each line feed as a carriage return and a line feed; the marker follows.
      expect(measured.bytes).toBeGreaterThanOrEqual(size + lines);
      messages.push(measured.messages);
      return measured.seconds;
    };
    const rounds = await alternate(runs, intoPage, catToNull);
    sampling = false;
    await sampler;

    const rate = (seconds: number) => `${(size / mib / seconds).toFixed(1)} MiB/s`;
    report(
      {
        title: `a terminal's throughput into the page: ${(size / mib).toFixed(0)} MiB printed by cat`,
        program: 'into the page',
        floor: 'cat to /dev/null',
        unit: 's',
        notes: [
          `into the page ${rate(median(rounds.map((round) => round.program)))}, ${median(messages)} messages; cat to /dev/null ${rate(median(rounds.map((round) => round.floor)))}`,
          `program resident memory: ${before.toFixed(0)} MiB before, ${peak.toFixed(0)} MiB at most`,
        ],
      },
      rounds,
    );
  } finally {
    await session.stop();
  }
});
