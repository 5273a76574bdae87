// Opens the built page in Debian's Chromium, either as the browser preview (no bridge) or as the
// desktop application (the fake backend under the real bridge script), and fails a test on any
// page error, console error or policy violation.
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium, type Browser, type Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, expect } from 'vitest';
import type { Fake, FakeCall } from '../../support/fake';
import { artifactDir, startServer, type PageServer } from './server';

const ui = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');
const script = (file: string) => path.join(ui, file);

export interface WorkspaceData {
  conversations?: unknown[];
  projects?: unknown[];
  theme?: string;
  schemaVersion?: number | null;
  models?: unknown[];
  skills?: unknown[];
  pickedFolder?: string | null;
}

export interface OpenOptions {
  // The workspace the fake backend starts with (desktop only).
  workspace?: WorkspaceData;
  // Runs in the page after the fake is installed and before the page's modules load.
  setup?: (fake: Fake, data: unknown) => void;
  data?: unknown;
  viewport?: { width: number; height: number };
}

export interface App {
  page: Page;
  // Runs `fn` in the page with the fake backend's controller.
  fake<T>(fn: (fake: Fake, data: never) => T, data?: unknown): Promise<Awaited<T>>;
  calls(cmd?: string): Promise<FakeCall[]>;
  problems(): Promise<string[]>;
  screenshot(name: string): Promise<void>;
  close(): Promise<void>;
}

export interface Rig {
  browser: Browser;
  server: PageServer;
  preview(options?: OpenOptions): Promise<App>;
  desktop(options?: OpenOptions): Promise<App>;
  close(): Promise<void>;
}

export async function startRig(): Promise<Rig> {
  const server = await startServer();
  const browser = await chromium.launch({
    executablePath: process.env.LUMAVELL_CHROMIUM ?? '/usr/bin/chromium',
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
  const open =
    (desktop: boolean) =>
    (options: OpenOptions = {}) =>
      openApp(browser, server, desktop, options);
  return {
    browser,
    server,
    preview: open(false),
    desktop: open(true),
    async close() {
      await browser.close();
      await server.close();
    },
  };
}

async function openApp(browser: Browser, server: PageServer, desktop: boolean, options: OpenOptions): Promise<App> {
  const context = await browser.newContext({ viewport: options.viewport ?? { width: 1200, height: 800 } });
  const page = await context.newPage();
  const problems: string[] = [];
  page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
  page.on('console', (message) => {
    if (message.type() === 'error') problems.push(`console error: ${message.text()}`);
  });
  await page.addInitScript(() => {
    const seen: string[] = [];
    (window as unknown as { __violations: string[] }).__violations = seen;
    document.addEventListener('securitypolicyviolation', (event) => seen.push(`${event.violatedDirective} ${event.blockedURI}`));
  });
  if (desktop) {
    await page.addInitScript({ path: script('tests/support/fake-backend.js') });
    await page.addInitScript({ path: script('tests/support/fake-workspace.js') });
    const setup = options.setup ? `(${options.setup.toString()})(window.__fake, ${JSON.stringify(options.data ?? null)});` : '';
    await page.addInitScript({
      content: `window.__installFakeWorkspace(window.__fake, ${JSON.stringify(options.workspace ?? {})});\n${setup}`,
    });
    // The program injects both page scripts at document start.
    await page.addInitScript({ path: script('bridge/bridge.js') });
    await page.addInitScript({ path: script('bridge/link_opener.js') });
  }
  await page.goto(server.url);
  await page.getByRole('complementary', { name: 'Workspace navigation' }).waitFor();

  const app: App = {
    page,
    fake: (fn, data) => page.evaluate(`(${fn.toString()})(window.__fake, ${JSON.stringify(data ?? null)})`),
    calls: (cmd) =>
      page.evaluate((name) => (window as unknown as { __fake: Fake }).__fake.calls.filter((call) => name === null || call.cmd === name), cmd ?? null),
    async problems() {
      const violations = await page.evaluate(() => (window as unknown as { __violations: string[] }).__violations);
      const fakeErrors = desktop ? await page.evaluate(() => (window as unknown as { __fake: Fake }).__fake.errors) : [];
      return [...problems, ...violations.map((text) => `policy violation: ${text}`), ...fakeErrors.map((text) => `fake: ${text}`)];
    },
    async screenshot(name) {
      mkdirSync(artifactDir, { recursive: true });
      await page.screenshot({ path: path.join(artifactDir, `${name}.png`) });
    },
    close: () => context.close(),
  };
  return app;
}

// Waits until `check` answers true, polling.
export async function until(what: string, check: () => Promise<boolean> | boolean, timeout = 15000): Promise<void> {
  const deadline = Date.now() + timeout;
  for (;;) {
    if (await check()) return;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 25));
  }
}

// Registers a test file's rig: one browser and server for the file, and after each test the
// page is closed and must have had no problems.
export function pageRig(): { desktop(options?: OpenOptions): Promise<App>; preview(options?: OpenOptions): Promise<App> } {
  let rig: Rig | null = null;
  let app: App | null = null;
  beforeAll(async () => {
    rig = await startRig();
  });
  afterAll(() => rig?.close());
  afterEach(async () => {
    if (!app) return;
    const problems = await app.problems();
    await app.close();
    app = null;
    expect(problems).toEqual([]);
  });
  return {
    desktop: async (options) => (app = await rig!.desktop(options)),
    preview: async (options) => (app = await rig!.preview(options)),
  };
}
