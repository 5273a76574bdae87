// However the program ends (its window closed, killed, crashed), nothing of what the user let run
// goes on: an allowed command the model started and a terminal, each with jobs that ignore the
// hang-up and termination signals and one that left their session, are all gone once the program
// is, and nothing holds their files open.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { afterAll, describe, expect, it } from 'vitest';
import { By, Key } from './support/driver';
import { artifactDir, closeWindow, mainWindows, processIds, programPids, removeTempFolders, running, tempFolder, waitFor } from './support/program';
import { startProjectChat } from './support/projectChat';

afterAll(removeTempFolders);

// A job that writes to `file` until it is killed, ignoring the signals a hang-up brings.
const stubborn = (file: string) => `(trap '' HUP TERM; while :; do date >> ${file}; sleep 0.2; done) > /dev/null 2>&1 &`;
// A job in a session of its own whose parent has ended: out of reach of its shell's session and
// of its shell's children. It names itself.
const escaped = (name: string) =>
  `(setsid sh -c 'echo $$ > ${name}.pid; trap "" HUP TERM; while :; do date >> ${name}.out; sleep 0.2; done' > /dev/null 2>&1 &)`;

const command = ['echo $$ > command.pid', `${stubborn('command-job.out')} echo $! > command-job.pid`, escaped('command-escaped'), 'sleep 600'].join('; ');
const terminalLines = ['echo $$ > terminal.pid', `${stubborn('terminal-job.out')} echo $! > terminal-job.pid`, escaped('terminal-escaped')];
const pidFiles = ['command', 'command-job', 'command-escaped', 'terminal', 'terminal-job', 'terminal-escaped'];

const readPid = (project: string, name: string) =>
  waitFor(`${name}.pid`, () => {
    try {
      return Number(fs.readFileSync(path.join(project, `${name}.pid`), 'utf8').trim()) || null;
    } catch {
      return null;
    }
  });

// Processes that still run in the project folder or hold one of its files open.
function processesInside(folder: string): number[] {
  const inside = (target: string) => target === folder || target.startsWith(`${folder}/`);
  return processIds().filter((pid) => {
    try {
      if (!running(pid)) return false;
      if (inside(fs.readlinkSync(`/proc/${pid}/cwd`))) return true;
      return fs.readdirSync(`/proc/${pid}/fd`).some((fd) => {
        try {
          return inside(fs.readlinkSync(`/proc/${pid}/fd/${fd}`));
        } catch {
          return false;
        }
      });
    } catch {
      return false;
    }
  });
}

const control = (name: string) =>
  `//*[self::button or @role='button' or @role='tab'][normalize-space(.)=${JSON.stringify(name)} or @aria-label=${JSON.stringify(name)}]`;

const ends = [
  { how: 'the window is closed', end: () => closeWindow(mainWindows()[0]), waits: true },
  { how: 'the program is killed', end: (pid: number) => void process.kill(pid, 'SIGKILL'), waits: false },
  { how: 'the program crashes', end: (pid: number) => void process.kill(pid, 'SIGSEGV'), waits: false },
];

describe('what the user let run ends with the program', () => {
  it.each(ends)(
    'when $how',
    async ({ how, end, waits }) => {
      const home = tempFolder();
      const project = tempFolder('lumavell-exit-project-');
      const { gateway, session, message } = await startProjectChat(home, project);
      const programs = programPids(home).filter(running);
      try {
        expect(programs).toHaveLength(1);
        await gateway.tools([{ name: 'run_command', input: { command, timeout_seconds: 600 } }], 'Starting the job.');
        await gateway.text(['Done.']);
        await message.sendKeys('Start the job');
        await message.sendKeys(Key.ENTER);
        const card = await session.labelled('Run a command', 'alertdialog');
        await (await card.findElement(By.xpath(".//button[normalize-space(.)='Allow']"))).click();
        await readPid(project, 'command-escaped');

        await (await session.shown(control('Terminal'))).click();
        await (await session.shown(control('Bash'))).click();
        await session.shown("//*[contains(@class,'terminal-surface')]//*[contains(@class,'xterm-rows')]");
        for (const line of terminalLines) await session.driver.actions().sendKeys(line, Key.ENTER).perform();

        const pids = await Promise.all(pidFiles.map((name) => readPid(project, name)));
        expect(pids.filter(running)).toEqual(pids);
        await session.screenshot(path.join(artifactDir, `exit-paths-${how.replaceAll(' ', '-')}.png`));

        end(programs[0]);
        await waitFor('the program to end', () => !running(programs[0]), 30000);
        if (waits) {
          // The program waited for them before it left, and for the reply to record its stop.
          expect(pids.filter(running)).toEqual([]);
          const database = path.join(home, '.lumavell', 'data.db');
          const stored = (sql: string) => execFileSync('sqlite3', [database, sql], { encoding: 'utf8' }).trim();
          expect(stored("SELECT count(*) FROM messages WHERE status IN ('pending', 'streaming')")).toBe('0');
          expect(stored("SELECT blocks FROM messages WHERE role = 'tool'")).toContain('"content":"Stopped by the user."');
        } else {
          await waitFor('every process of the command and the terminal to end', () => !pids.some(running), 15000);
        }
        await waitFor('nothing to run in the project any more', () => processesInside(project).length === 0, 15000);
      } finally {
        await session.stop();
        await gateway.stop();
        for (const pid of programPids(home).filter(running)) process.kill(pid, 'SIGKILL');
      }
    },
    180_000,
  );
});
