// What the window benchmarks share: the floor pages (bench/window/floors), built with Vite at bench
// time, served on loopback and shown in WebKitGTK's MiniBrowser through WebKitWebDriver, so that a
// floor runs in the program's engine without the program; running functions in a page; waiting
// for the program's page.
import { spawn, type ChildProcess } from 'node:child_process';
import { existsSync, readdirSync } from 'node:fs';
import { readFile, stat } from 'node:fs/promises';
import http from 'node:http';
import net from 'node:net';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { Builder, type WebDriver } from 'selenium-webdriver';
// By path: the benchmarks live outside the page's package, whose modules these are.
import { build } from '../../../ui/node_modules/vite/dist/node/index.js';
import { freePort, inPage, shellUp } from '../../../ui/tests/window/support/driver';
import { tempFolder, waitFor } from '../../../ui/tests/window/support/program';

export { inPage };

const here = path.dirname(fileURLToPath(import.meta.url));
const floorSources = path.resolve(here, '../floors');
const uiModules = path.resolve(here, '../../../ui/node_modules');
const miniBrowser = '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';

export interface Viewport {
  width: number;
  height: number;
}

// The program's page once its shell is up, with the size of its window's page area.
export async function programReady(driver: WebDriver): Promise<Viewport> {
  await driver.manage().setTimeouts({ script: 300_000 });
  // The shell's start-up reads finish.
  await shellUp(driver, 1000);
  return inPage(driver, async () => ({ width: window.innerWidth, height: window.innerHeight }));
}

// The program's monospace faces, which its terminal and code editor use.
export function programMonoFont(driver: WebDriver): Promise<string> {
  return inPage(driver, async () => getComputedStyle(document.documentElement).getPropertyValue('--font-mono').trim());
}

// The floor pages, built into a temporary folder.
export async function buildFloors(): Promise<string> {
  const outDir = tempFolder('lumavell-floors-');
  await build({
    configFile: false,
    root: floorSources,
    base: './',
    logLevel: 'warn',
    // The page's own copy; its typings declare the module by name.
    resolve: { alias: { '@xterm/xterm': path.join(uiModules, '@xterm/xterm') } },
    build: {
      outDir,
      emptyOutDir: true,
      target: 'es2022',
      // Monaco is one large chunk, as it is in the program.
      chunkSizeWarningLimit: 8192,
      rolldownOptions: {
        input: {
          terminal: path.join(floorSources, 'terminal.html'),
          list: path.join(floorSources, 'list.html'),
          editor: path.join(floorSources, 'editor.html'),
        },
      },
    },
    worker: { format: 'es' },
  });
  return outDir;
}

const types: Record<string, string> = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.ttf': 'font/ttf',
  '.json': 'application/json',
  '.txt': 'text/plain; charset=utf-8',
};

export interface Served {
  url: string;
  close(): Promise<void>;
}

// Serves the files of the given folders on loopback, the first folder holding a path winning.
export async function serve(folders: string[]): Promise<Served> {
  const server = http.createServer((request, response) => {
    const key = decodeURIComponent(new URL(request.url ?? '/', 'http://localhost').pathname).replace(/^\/+/, '');
    const find = async () => {
      if (key.split('/').includes('..')) return null;
      for (const folder of folders) {
        const file = path.join(folder, key);
        if (await stat(file).then((info) => info.isFile(), () => false)) return file;
      }
      return null;
    };
    find()
      .then(async (file) => {
        if (file === null) throw new Error('not found');
        const body = await readFile(file);
        response.writeHead(200, { 'Content-Type': types[path.extname(file)] ?? 'application/octet-stream', 'Cache-Control': 'no-store' });
        response.end(body);
      })
      .catch(() => {
        response.writeHead(404);
        response.end();
      });
  });
  await new Promise<void>((done) => server.listen(0, '127.0.0.1', done));
  const { port } = server.address() as net.AddressInfo;
  return { url: `http://127.0.0.1:${port}/`, close: () => new Promise((done) => server.close(() => done())) };
}

// The program paints its page on the processor where the machine has no GPU render node; the
// floor browser paints the same way, so that the two differ only in the page.
function programPainting(): Record<string, string> {
  const gpu = existsSync('/dev/dri') && readdirSync('/dev/dri').some((name) => name.startsWith('renderD'));
  return gpu || process.env.WEBKIT_SKIA_ENABLE_CPU_RENDERING ? {} : { WEBKIT_SKIA_ENABLE_CPU_RENDERING: '1' };
}

// MiniBrowser driven through WebKitWebDriver, its page area sized as the program's.
export class FloorBrowser {
  private constructor(
    readonly driver: WebDriver,
    private readonly server: ChildProcess,
  ) {}

  static async start(viewport: Viewport): Promise<FloorBrowser> {
    const port = await freePort();
    const server = spawn('WebKitWebDriver', [`--port=${port}`], { env: { ...process.env, ...programPainting(), NO_AT_BRIDGE: '1' }, stdio: 'ignore' });
    const url = `http://127.0.0.1:${port}`;
    try {
      await waitFor('WebKitWebDriver', () => fetch(`${url}/status`).then((response) => response.ok, () => false));
      const driver = await new Builder()
        .usingServer(url)
        .withCapabilities({ browserName: 'MiniBrowser', 'webkitgtk:browserOptions': { binary: miniBrowser, args: ['--automation'] } })
        .build();
      const browser = new FloorBrowser(driver, server);
      await driver.manage().setTimeouts({ script: 300_000 });
      // The browser's own bars sit above the page: the window is that much taller.
      await driver.manage().window().setRect({ width: viewport.width, height: viewport.height });
      const inner = await driver.executeScript<Viewport>('return { width: innerWidth, height: innerHeight }');
      await driver.manage().window().setRect({ width: 2 * viewport.width - inner.width, height: 2 * viewport.height - inner.height });
      return browser;
    } catch (error) {
      server.kill();
      throw error;
    }
  }

  // Opens a floor page and waits until it says it is ready; answers its page area.
  async open(url: string): Promise<Viewport> {
    await this.driver.get(url);
    return this.page(async () => {
      const start = Date.now();
      while (!(window as any).__floorReady) {
        if (Date.now() - start > 60000) throw new Error('the floor page did not load');
        await new Promise((resolve) => setTimeout(resolve, 20));
      }
      return { width: window.innerWidth, height: window.innerHeight };
    });
  }

  page<T>(fn: (...args: never[]) => Promise<T>, ...args: unknown[]): Promise<T> {
    return inPage(this.driver, fn, ...args);
  }

  async stop(): Promise<void> {
    await this.driver.quit().catch(() => {});
    this.server.kill();
  }
}
