// Vitest: the desktop application's page environment, with the fake backend under the real
// bridge script. Install it before importing any page module: the desktop flag is read once,
// when the modules load.
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import vm from 'node:vm';
import type { Fake } from './fake';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');

export function installDesktop(): Fake {
  const global = globalThis as Record<string, unknown>;
  // Outside a DOM environment the global object stands in for the page's window.
  if (global.window === undefined) global.window = globalThis;
  if (global.top === undefined) global.top = globalThis;
  for (const script of ['tests/support/fake-backend.js', 'bridge/bridge.js'])
    vm.runInThisContext(readFileSync(path.join(root, script), 'utf8'), { filename: script });
  return (globalThis as unknown as { __fake: Fake }).__fake;
}

// Lets queued answers (timers) and promise callbacks run.
export async function settle(rounds = 3): Promise<void> {
  for (let i = 0; i < rounds; i += 1) await new Promise((resolve) => setTimeout(resolve, 0));
}
