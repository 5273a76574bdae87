// Vitest global set-up: a window manager on the virtual display, for size hints and focus.
import { spawn } from 'node:child_process';

export default async function setup(): Promise<() => void> {
  const manager = spawn('openbox', [], { stdio: 'ignore' });
  await new Promise((resolve) => setTimeout(resolve, 1000));
  return () => {
    manager.kill();
  };
}
