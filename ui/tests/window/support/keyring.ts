// A desktop keyring for one test: a private session bus with GNOME Keyring's secret service on
// it, its login keyring made and unlocked in the test's HOME. The program started with `env()`
// reads the gateway credential from it, as on a user's desktop.
import { spawn, spawnSync, type ChildProcess } from 'node:child_process';
import fs from 'node:fs';
import readline from 'node:readline';
import { running, waitFor } from './program';

export class Keyring {
  private constructor(
    private readonly bus: ChildProcess,
    private readonly home: string,
    readonly address: string,
  ) {}

  static async start(home: string): Promise<Keyring> {
    const bus = spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1'], { stdio: ['ignore', 'pipe', 'ignore'] });
    const address = await new Promise<string>((resolve, reject) => {
      readline.createInterface({ input: bus.stdout! }).once('line', resolve);
      bus.once('error', reject);
      bus.once('exit', (code) => reject(new Error(`dbus-daemon ended (${code})`)));
    });
    const keyring = new Keyring(bus, home, address);
    // The daemon reads the new login keyring's password from its input, then serves on the bus.
    const unlock = spawnSync('gnome-keyring-daemon', ['--unlock', '--components=secrets'], {
      input: 'window-test-keyring',
      env: keyring.childEnv(),
      stdio: ['pipe', 'ignore', 'pipe'],
      encoding: 'utf8',
    });
    if (unlock.status !== 0) {
      await keyring.stop();
      throw new Error(`gnome-keyring-daemon could not unlock: ${unlock.stderr}`);
    }
    return keyring;
  }

  // What the program needs to reach this keyring.
  env(): Record<string, string> {
    return { DBUS_SESSION_BUS_ADDRESS: this.address };
  }

  // Stores a secret as a user does: `secret-tool store --label=… attribute value`, the secret
  // typed on its input.
  store(label: string, attributes: string[], secret: string): void {
    const result = spawnSync('secret-tool', ['store', `--label=${label}`, ...attributes], { input: secret, env: this.childEnv(), encoding: 'utf8' });
    if (result.status !== 0) throw new Error(`secret-tool store failed: ${result.stderr}`);
  }

  // Ends the bus; the keyring daemon ends with it (its id is found by the test's HOME).
  async stop(): Promise<void> {
    const daemons = keyringPids(this.home);
    if (this.bus.exitCode === null) {
      const exited = new Promise((resolve) => this.bus.once('exit', resolve));
      this.bus.kill();
      await exited;
    }
    await waitFor('the keyring daemon to end', () => !daemons.some(running), 10000).catch(() => {
      for (const pid of daemons.filter(running)) process.kill(pid, 'SIGKILL');
    });
  }

  private childEnv(): NodeJS.ProcessEnv {
    return { ...process.env, HOME: this.home, XDG_DATA_HOME: `${this.home}/.local/share`, ...this.env() };
  }
}

function keyringPids(home: string): number[] {
  return fs
    .readdirSync('/proc')
    .filter((name) => /^\d+$/.test(name))
    .map(Number)
    .filter((pid) => {
      try {
        if (!fs.readlinkSync(`/proc/${pid}/exe`).endsWith('/gnome-keyring-daemon')) return false;
        return fs.readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0').includes(`HOME=${home}`);
      } catch {
        return false;
      }
    });
}
