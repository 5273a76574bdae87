// The real program in a real window under Xvfb with a window manager: starting it with its own
// HOME, finding its window, reading pixels and ending it.
import { execFileSync, spawn, spawnSync, type ChildProcess } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const ui = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');
export const buildDir = path.resolve(ui, process.env.LUMAVELL_BUILD_DIR ?? '../build');
export const program = path.join(buildDir, 'lumavell');
export const artifactDir = path.resolve(process.env.LUMAVELL_ARTIFACTS ?? path.join(buildDir, 'window-test'));
fs.mkdirSync(artifactDir, { recursive: true });

export const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

export async function waitFor<T>(what: string, check: () => T | Promise<T>, timeout = 30000): Promise<NonNullable<T>> {
  const deadline = Date.now() + timeout;
  for (;;) {
    const value = await check();
    if (value) return value as NonNullable<T>;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(100);
  }
}

const temporary: string[] = [];

export function tempFolder(prefix = 'lumavell-window-'): string {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
  temporary.push(folder);
  return folder;
}

export function removeTempFolders(): void {
  for (const folder of temporary.splice(0)) fs.rmSync(folder, { recursive: true, force: true });
}

export function run(command: string, args: string[]): string {
  const result = spawnSync(command, args, { encoding: 'utf8' });
  return result.status === 0 ? result.stdout.trim() : '';
}

// Visible windows titled exactly "Lumavell".
export function mainWindows(): string[] {
  return run('xdotool', ['search', '--onlyvisible', '--name', '^Lumavell$']).split('\n').filter(Boolean);
}

export interface Box {
  x: number;
  y: number;
  width: number;
  height: number;
}

// The client area on the screen (the window manager's frame is outside it).
export function geometry(id: string): Box {
  const info = run('xwininfo', ['-id', id]);
  const read = (label: string) => Number(new RegExp(`${label}:\\s+(-?\\d+)`).exec(info)?.[1]);
  return { x: read('Absolute upper-left X'), y: read('Absolute upper-left Y'), width: read('Width'), height: read('Height') };
}

export function activeWindow(): string {
  return run('xdotool', ['getactivewindow']);
}

export function screenshotScreen(file: string): void {
  execFileSync('import', ['-window', 'root', file]);
}

export function pixel(png: string, x: number, y: number): string {
  return run('convert', [png, '-format', `%[hex:p{${x},${y}}]`, 'info:'])
    .slice(0, 6)
    .toLowerCase();
}

export function uniqueColours(png: string, box: Box): number {
  return Number(run('convert', [png, '-crop', `${box.width}x${box.height}+${box.x}+${box.y}`, '+repage', '-format', '%k', 'info:']));
}

// A process that exists and has not ended (a zombie has ended).
export function running(pid: number): boolean {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    return stat.slice(stat.lastIndexOf(')') + 2, stat.lastIndexOf(')') + 3) !== 'Z';
  } catch {
    return false;
  }
}

export function securityErrors(text: string): string[] {
  return text.split('\n').filter((line) => /SECURITY ERROR|Content Security Policy|Refused to/i.test(line));
}

export const windowEnv = { NO_AT_BRIDGE: '1', LUMAVELL_TEST_REPORT_PAINT: '1' };

export interface Launched {
  child: ChildProcess;
  stdout: string;
  stderr: string;
  code: number | string | undefined;
  exited: Promise<number | string>;
}

export function launch(home: string, { args = [] as string[], env = {} as Record<string, string> } = {}): Launched {
  const child = spawn(program, args, { env: { ...process.env, HOME: home, ...windowEnv, ...env }, stdio: ['ignore', 'pipe', 'pipe'] });
  const launched: Launched = { child, stdout: '', stderr: '', code: undefined, exited: Promise.resolve(0) };
  child.stdout!.on('data', (chunk) => (launched.stdout += chunk));
  child.stderr!.on('data', (chunk) => (launched.stderr += chunk));
  launched.exited = new Promise((resolve) =>
    child.on('exit', (code, signal) => {
      launched.code = code ?? signal ?? 'unknown';
      resolve(launched.code);
    }),
  );
  return launched;
}

export async function painted(launched: Launched): Promise<string> {
  await waitFor('the first paint', () => launched.stdout.includes('lumavell: painted') || launched.code !== undefined, 60000);
  if (launched.code !== undefined) throw new Error(`the program ended early (${launched.code}): ${launched.stderr}`);
  return waitFor('the main window', () => mainWindows()[0]);
}

// The exit status, or 'still running' when the program has not ended within `ms`; it is then
// killed, and gone when this returns.
export async function exitWithin(launched: Launched, ms: number): Promise<number | string> {
  const code = await Promise.race([launched.exited, sleep(ms).then(() => 'still running' as const)]);
  if (code === 'still running') {
    launched.child.kill('SIGKILL');
    await launched.exited;
  }
  return code;
}

// Asks the window manager to close the window, as its close button does.
export function closeWindow(id: string): void {
  run('wmctrl', ['-i', '-c', `0x${Number(id).toString(16)}`]);
}

export function closeAndWait(launched: Launched, id: string): Promise<number | string> {
  closeWindow(id);
  return exitWithin(launched, 20000);
}

// Every process the system shows.
export function processIds(): number[] {
  return fs
    .readdirSync('/proc')
    .filter((name) => /^\d+$/.test(name))
    .map(Number);
}

// The program's process, started by WebKitWebDriver, by its HOME.
export function programPids(home: string): number[] {
  return processIds().filter((pid) => {
    try {
      if (fs.readlinkSync(`/proc/${pid}/exe`) !== program) return false;
      return fs.readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0').includes(`HOME=${home}`);
    } catch {
      return false;
    }
  });
}
