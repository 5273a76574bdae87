// The program's command harness for a benchmark's set-up: commands sent one a line on its input,
// answered by id, until its input is ended.
import { spawn } from 'node:child_process';
import path from 'node:path';
import readline from 'node:readline';
import { buildDir } from '../../../ui/tests/window/support/program';

export interface Harness {
  // Sends a command and answers its value, or fails with its error.
  call(cmd: string, args?: Record<string, unknown>): Promise<any>;
  // Ends its input and waits until it has exited.
  end(): Promise<void>;
}

export function startHarness(env: Record<string, string>): Harness {
  const harness = spawn(path.join(buildDir, 'lumavell-harness'), [], {
    env: { ...process.env, ...env },
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  const answers = new Map<number, (answer: { ok: boolean; value?: any; error?: string }) => void>();
  readline.createInterface({ input: harness.stdout! }).on('line', (line) => {
    const answer = JSON.parse(line);
    if (typeof answer.id === 'number') answers.get(answer.id)?.(answer);
  });
  const exited = new Promise<void>((resolve) => harness.once('exit', () => resolve()));
  let nextId = 1;
  return {
    call: (cmd, args = {}) =>
      new Promise<any>((resolve, reject) => {
        const id = nextId++;
        answers.set(id, (answer) => (answer.ok ? resolve(answer.value) : reject(new Error(`${cmd}: ${answer.error}`))));
        harness.stdin!.write(`${JSON.stringify({ id, cmd, args })}\n`);
      }),
    end() {
      harness.stdin!.end();
      return exited;
    },
  };
}
