// The real program in a real window, under Xvfb with a window manager (openbox):
//   node window_test.mjs <program> <output folder>
// The window's size, place and colours (a screenshot is kept in the output folder), the bridge
// driven through WebKitWebDriver, the content security policy, the single instance, start-up
// failure and the close flow. Each run uses its own HOME.

import { execFileSync, spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';

const program = path.resolve(process.argv[2] ?? 'build/lumavell');
const output = path.resolve(process.argv[3] ?? 'build/window-test');
fs.mkdirSync(output, { recursive: true });

const screen = { width: 1600, height: 1000 };
const background = '191724';
const newerSchemaText =
  'Failed to setup app: error encountered during setup hook: This workspace was created by a newer app. Update Lumavell to open it.';

// ---------------------------------------------------------------- helpers

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function waitFor(what, check, timeout = 30000) {
  const deadline = Date.now() + timeout;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(100);
  }
}

function expect(condition, message) {
  if (!condition) throw new Error(message);
}

// JSON text with object keys in order, so that key order does not matter.
function canonical(value) {
  if (Array.isArray(value)) return `[${value.map(canonical).join(',')}]`;
  if (value && typeof value === 'object')
    return `{${Object.keys(value).sort().map((key) => `${JSON.stringify(key)}:${canonical(value[key])}`).join(',')}}`;
  return JSON.stringify(value);
}

function equal(actual, expected, what) {
  const a = canonical(actual);
  const b = canonical(expected);
  if (a !== b) throw new Error(`${what}: expected ${b}, got ${a}`);
}

const temporary = [];

function tempHome(prefix = 'lumavell-window-') {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
  temporary.push(folder);
  return folder;
}

function run(command, args) {
  const result = spawnSync(command, args, { encoding: 'utf8' });
  return result.status === 0 ? result.stdout.trim() : '';
}

// Visible windows titled exactly "Lumavell".
function mainWindows() {
  return run('xdotool', ['search', '--onlyvisible', '--name', '^Lumavell$']).split('\n').filter(Boolean);
}

// The client area on the screen (xwininfo's absolute position: the window manager's frame is
// outside it).
function geometry(id) {
  const info = run('xwininfo', ['-id', id]);
  const read = (label) => Number(new RegExp(`${label}:\\s+(-?\\d+)`).exec(info)?.[1]);
  return { x: read('Absolute upper-left X'), y: read('Absolute upper-left Y'), width: read('Width'), height: read('Height') };
}

function activeWindow() {
  return run('xdotool', ['getactivewindow']);
}

function pixel(png, x, y) {
  return run('convert', [png, '-format', `%[hex:p{${x},${y}}]`, 'info:']).slice(0, 6).toLowerCase();
}

function uniqueColours(png, x, y, width, height) {
  return Number(run('convert', [png, '-crop', `${width}x${height}+${x}+${y}`, '+repage', '-format', '%k', 'info:']));
}

// A process that exists and has not ended (a zombie has ended).
function running(pid) {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    return stat.slice(stat.lastIndexOf(')') + 2, stat.lastIndexOf(')') + 3) !== 'Z';
  } catch {
    return false;
  }
}

function securityErrors(text) {
  return text.split('\n').filter((line) => /SECURITY ERROR|Content Security Policy|Refused to/i.test(line));
}

// Starts the program; its output is collected as it comes.
function launch(home, { args = [], env = {} } = {}) {
  const child = spawn(program, args, {
    env: { ...process.env, HOME: home, NO_AT_BRIDGE: '1', LUMAVELL_TEST_REPORT_PAINT: '1', ...env },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  const launched = { child, stdout: '', stderr: '', code: undefined };
  child.stdout.on('data', (chunk) => (launched.stdout += chunk));
  child.stderr.on('data', (chunk) => (launched.stderr += chunk));
  launched.exited = new Promise((resolve) =>
    child.on('exit', (code, signal) => {
      launched.code = code ?? signal;
      resolve(launched.code);
    }),
  );
  return launched;
}

async function painted(launched) {
  await waitFor('the first paint', () => launched.stdout.includes('lumavell: painted') || launched.code !== undefined, 60000);
  expect(launched.code === undefined, `the program ended early (${launched.code}): ${launched.stderr}`);
  return waitFor('the main window', () => mainWindows()[0]);
}

// The exit status, or 'still running' when the program has not ended within `ms`; it is then
// killed, and gone when this returns.
async function exitWithin(launched, ms) {
  const code = await Promise.race([launched.exited, sleep(ms).then(() => 'still running')]);
  if (code === 'still running') {
    launched.child.kill('SIGKILL');
    await launched.exited;
  }
  return code;
}

// Asks the window manager to close the window, as its close button does.
function closeWindow(id) {
  run('wmctrl', ['-i', '-c', `0x${Number(id).toString(16)}`]);
}

async function closeAndWait(launched, id) {
  closeWindow(id);
  return exitWithin(launched, 20000);
}

// ---------------------------------------------------------------- WebDriver

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
    server.on('error', reject);
  });
}

class Driver {
  static async start(home, env = {}) {
    const port = await freePort();
    const child = spawn('WebKitWebDriver', [`--port=${port}`], {
      env: { ...process.env, HOME: home, NO_AT_BRIDGE: '1', ...env },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    const driver = new Driver(port, child);
    child.stdout.on('data', (chunk) => (driver.log += chunk));
    child.stderr.on('data', (chunk) => (driver.log += chunk));
    await waitFor('WebKitWebDriver', () => driver.request('GET', '/status').then(() => true, () => false));
    const session = await driver.request('POST', '/session', {
      capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary: program, args: ['--automation'] } } },
    });
    driver.session = session.sessionId;
    return driver;
  }

  constructor(port, child) {
    this.port = port;
    this.child = child;
    this.log = '';
  }

  async request(method, route, body) {
    const response = await fetch(`http://127.0.0.1:${this.port}${route}`, {
      method,
      headers: { 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const json = await response.json();
    if (!response.ok) throw new Error(`${method} ${route}: ${JSON.stringify(json.value)}`);
    return json.value;
  }

  // Runs an async function in the page; its result comes back as JSON.
  page(fn, ...args) {
    const script = `const done = arguments[arguments.length - 1];
      (${fn.toString()})(...Array.from(arguments).slice(0, -1))
        .then((value) => done({ value }), (error) => done({ thrown: error instanceof Error ? error.message : error }));`;
    return this.request('POST', `/session/${this.session}/execute/async`, { script, args }).then((answer) => {
      if ('thrown' in answer) throw new Error(`page threw: ${JSON.stringify(answer.thrown)}`);
      return answer.value;
    });
  }

  async screenshot(file) {
    const data = await this.request('GET', `/session/${this.session}/screenshot`);
    fs.writeFileSync(file, Buffer.from(data, 'base64'));
  }

  async stop() {
    if (this.session) await this.request('DELETE', `/session/${this.session}`).catch(() => {});
    this.child.kill();
  }
}

// In the page: the answer of one command, or its rejection as { rejected }.
async function call(cmd, args) {
  try {
    return { value: await window.__LUMAVELL_IPC__.invoke(cmd, args) };
  } catch (reason) {
    return { rejected: reason };
  }
}

// ---------------------------------------------------------------- tests

const tests = [];
const test = (name, fn) => tests.push({ name, fn });

test('the program opens one window, 1200 x 800, centred, #191724, showing the page', async () => {
  const home = tempHome();
  const app = launch(home);
  try {
    const id = await painted(app);
    await sleep(500);
    equal(mainWindows().length, 1, 'visible windows titled Lumavell');
    const box = geometry(id);
    equal([box.width, box.height], [1200, 800], 'window size');
    const centre = { x: box.x + box.width / 2, y: box.y + box.height / 2 };
    // The window manager's title bar may push the client area down a little.
    expect(Math.abs(centre.x - screen.width / 2) <= 40 && Math.abs(centre.y - screen.height / 2) <= 40,
      `window not centred: ${JSON.stringify(box)}`);

    const shot = path.join(output, 'main-window.png');
    execFileSync('import', ['-window', 'root', shot]);
    equal(run('identify', ['-format', '%wx%h', shot]), `${screen.width}x${screen.height}`, 'screenshot size');
    equal(pixel(shot, box.x + box.width - 20, box.y + box.height - 20), background, 'background pixel');
    equal(pixel(shot, box.x + 8, box.y + 8), background, 'corner pixel');
    const heading = uniqueColours(shot, box.x + 24, box.y + 24, 320, 60);
    expect(heading > 4, `the page's heading is not drawn (${heading} colours)`);

    run('xdotool', ['windowsize', id, '500', '400']);
    await sleep(700);
    const shrunk = geometry(id);
    expect(shrunk.width >= 760 && shrunk.height >= 600, `window smaller than its minimum: ${JSON.stringify(shrunk)}`);

    equal(securityErrors(app.stdout + app.stderr), [], 'policy reports on the console while loading');
    equal(await closeAndWait(app, id), 0, 'exit status after closing the window');
  } finally {
    app.child.kill('SIGKILL');
  }
});

test('a second launch exits at once and the first window is shown and focused', async () => {
  const home = tempHome();
  const first = launch(home);
  try {
    const id = await painted(first);
    run('xdotool', ['windowminimize', '--sync', id]);
    await waitFor('the window to be minimised', () => mainWindows().length === 0, 10000);
    const started = Date.now();
    const second = launch(home);
    equal(await exitWithin(second, 10000), 0, 'exit status of the second launch');
    expect(Date.now() - started < 8000, 'the second launch took too long');
    expect(!second.stdout.includes('painted'), 'the second launch showed a page');
    await waitFor('the first window to come back', () => mainWindows().length === 1, 10000);
    await waitFor('the first window to have the focus', () => activeWindow() === id, 10000);
    equal(mainWindows(), [id], 'windows after the second launch');
    equal(await closeAndWait(first, id), 0, 'exit status of the first instance');
  } finally {
    first.child.kill('SIGKILL');
  }
});

test('start-up on a newer-schema database prints the setup failure and opens no window', async () => {
  const home = tempHome();
  fs.mkdirSync(path.join(home, '.lumavell'), { mode: 0o700 });
  execFileSync('sqlite3', [path.join(home, '.lumavell', 'data.db'), 'PRAGMA user_version = 99;']);
  const app = launch(home);
  let windows = 0;
  const watching = (async () => {
    while (app.code === undefined) {
      windows = Math.max(windows, mainWindows().length);
      await sleep(50);
    }
  })();
  const code = await exitWithin(app, 30000);
  await watching;
  expect(code !== 0 && code !== 'still running', `exit status ${code}`);
  equal(app.stderr.trim().split('\n').pop(), newerSchemaText, 'last line on standard error');
  equal(windows, 0, 'windows seen');
});

test('without a display the program says it could not start', async () => {
  const app = launch(tempHome(), { env: { DISPLAY: '', WAYLAND_DISPLAY: '' } });
  const code = await exitWithin(app, 30000);
  expect(code !== 0 && code !== 'still running', `exit status ${code}`);
  equal(app.stderr.trim().split('\n').pop(), 'Lumavell could not start: cannot open the display', 'last line on standard error');
});

test('the page drives the backend through the bridge (WebKitWebDriver)', async () => {
  const home = tempHome();
  const project = tempHome('lumavell-project-');
  // Test builds answer the folder dialog from LUMAVELL_TEST_PICK.
  const driver = await Driver.start(home, { LUMAVELL_TEST_PICK: project });
  try {
    await driver.page(async () => {
      const start = Date.now();
      while (!(document.readyState === 'complete' && window.__LUMAVELL_IPC__ && document.getElementById('snapshot'))) {
        if (Date.now() - start > 20000) throw new Error('the page did not load');
        await new Promise((resolve) => setTimeout(resolve, 50));
      }
      window.__violations = [];
      document.addEventListener('securitypolicyviolation', (event) =>
        window.__violations.push(`${event.violatedDirective} ${event.blockedURI}`),
      );
    });
    equal(await driver.page(async () => ({ origin: location.origin, desktop: window.__LUMAVELL_DESKTOP__ })),
      { origin: 'lumavell://localhost', desktop: true }, 'page identity');

    const snapshot = await driver.page(call, 'workspace_snapshot', {});
    expect(snapshot.value, `workspace_snapshot failed: ${JSON.stringify(snapshot)}`);
    equal([snapshot.value.conversations.length, snapshot.value.theme, snapshot.value.schemaVersion],
      [0, 'rose-pine', 6], 'fresh snapshot');

    const created = await driver.page(async () => {
      const ipc = window.__LUMAVELL_IPC__;
      let events = 0;
      const unlisten = await ipc.listen('workspace-changed', (event) => {
        if (event.event === 'workspace-changed' && event.payload === null) events += 1;
      });
      const conversation = await ipc.invoke('create_conversation', { projectId: null });
      const start = Date.now();
      while (events < 1 || document.getElementById('snapshot').dataset.conversations !== '1') {
        if (Date.now() - start > 10000) break;
        await new Promise((resolve) => setTimeout(resolve, 20));
      }
      await unlisten();
      return { title: conversation.title, projectId: conversation.projectId, events,
        shown: document.getElementById('snapshot').dataset.conversations };
    });
    equal(created, { title: 'New conversation', projectId: null, events: 1, shown: '1' }, 'create_conversation');

    const added = await driver.page(call, 'add_project', {});
    equal([added.value?.path, added.value?.name], [project, path.basename(project)], 'add_project through the dialog');

    equal(await driver.page(call, 'x', {}), { rejected: 'Command x not found' }, 'unknown command');
    equal(await driver.page(call, 'plugin:window|hide', {}),
      { rejected: 'Command plugin:window|hide not allowed by ACL' }, 'refused framework command');
    equal(await driver.page(call, 'plugin:updater|check', {}), { value: null }, 'update check with no update host');
    equal(await driver.page(call, 'plugin:opener|open_url', { url: 'mailto:someone@example.com' }),
      { rejected: 'Not allowed to open url mailto:someone@example.com' }, 'mailto link');

    const worker = await driver.page(async () => {
      const worker = new Worker('/selftest/module-worker.js', { type: 'module' });
      return new Promise((resolve) => {
        worker.onmessage = (event) => resolve(event.data);
        worker.onerror = (event) => resolve({ error: event.message ?? 'error' });
        setTimeout(() => resolve({ error: 'no answer' }), 10000);
      });
    });
    equal(worker, { kind: 'module-worker', origin: 'lumavell://localhost', status: 200, sawRoot: true }, 'module worker');
    equal(await driver.page(async () => window.__violations), [], 'policy violations while running');
    // Everything the page loaded took effect: its module ran (the snapshot shows) and its style
    // sheet applies.
    equal(await driver.page(async () => getComputedStyle(document.body).backgroundColor), 'rgb(25, 23, 36)',
      'the page style sheet');

    // The policy holds: no blob workers, no injected inline script, no leaving the origin, no popups.
    const refused = await driver.page(async () => {
      const blob = URL.createObjectURL(new Blob(['postMessage(1)'], { type: 'text/javascript' }));
      const blobWorker = await new Promise((resolve) => {
        try {
          const worker = new Worker(blob);
          worker.onmessage = () => resolve('ran');
          worker.onerror = () => resolve('refused');
          setTimeout(() => resolve('refused'), 3000);
        } catch {
          resolve('refused');
        }
      });
      const script = document.createElement('script');
      script.textContent = 'window.__inline = 1';
      document.body.appendChild(script);
      const popup = window.open('https://example.invalid/');
      location.href = 'https://example.invalid/';
      await new Promise((resolve) => setTimeout(resolve, 1500));
      return { blobWorker, inline: window.__inline ?? null, popup, origin: location.origin,
        violations: window.__violations.length > 0 };
    });
    equal(refused, { blobWorker: 'refused', inline: null, popup: null, origin: 'lumavell://localhost', violations: true },
      'refusals');
    const reports = await driver.page(async () => window.__violations);
    expect(reports.some((report) => report.startsWith('script-src')), `no report of the refused script: ${reports}`);
    expect(reports.some((report) => report.startsWith('worker-src')), `no report of the refused worker: ${reports}`);

    await driver.screenshot(path.join(output, 'webdriver.png'));

    // A reloaded page gets a fresh bridge that still reaches the backend.
    await driver.page(async () => {
      setTimeout(() => location.reload(), 0);
    });
    await sleep(500);
    const reloaded = await driver.page(async () => {
      const start = Date.now();
      while (!(window.__LUMAVELL_IPC__ && document.getElementById('snapshot'))) {
        if (Date.now() - start > 20000) throw new Error('the page did not come back');
        await new Promise((resolve) => setTimeout(resolve, 50));
      }
      const snapshot = await window.__LUMAVELL_IPC__.invoke('workspace_snapshot', {});
      return snapshot.conversations.length;
    });
    equal(reloaded, 1, 'conversations after a reload');

    // A terminal with a background job in the project; closing the window must end both.
    const shellPids = await driver.page(async () => {
      const ipc = window.__LUMAVELL_IPC__;
      const snapshot = await ipc.invoke('workspace_snapshot', {});
      let text = '';
      const channel = new ipc.Channel((event) => {
        if (event.type === 'output') text += event.data;
      });
      const { id } = await ipc.invoke('terminal_open',
        { shell: 'gitBash', projectId: snapshot.projects[0].id, cols: 80, rows: 24, onEvent: channel });
      await ipc.invoke('terminal_write', { id, data: 'sleep 1000 & echo PIDS:$$:$!\n' });
      const start = Date.now();
      let match;
      while (!(match = /PIDS:(\d+):(\d+)/.exec(text))) {
        if (Date.now() - start > 15000) throw new Error(`the terminal printed no process ids: ${text}`);
        await new Promise((resolve) => setTimeout(resolve, 50));
      }
      return [Number(match[1]), Number(match[2])];
    });
    expect(shellPids.every(running), `the terminal's processes are not running: ${shellPids}`);

    // A page that watches close requests decides; destroying the window ends the program.
    await driver.page(async () => {
      window.__closeRequests = 0;
      await window.__LUMAVELL_IPC__.listen('lumavell://close-requested', () => (window.__closeRequests += 1));
    });
    const id = mainWindows()[0];
    expect(id, 'no main window');
    closeWindow(id);
    await sleep(1000);
    equal(await driver.page(async () => window.__closeRequests), 1, 'close requests seen by the page');
    equal(mainWindows(), [id], 'windows while the page holds the close');
    await driver.page(async () => {
      window.__LUMAVELL_IPC__.invoke('plugin:window|destroy', {});
    }).catch(() => {});
    await waitFor('the window to close', () => mainWindows().length === 0, 10000);
    await waitFor('the terminal\'s shell and its background job to end', () => !shellPids.some(running), 10000);
    fs.writeFileSync(path.join(output, 'driver.log'), driver.log);
  } finally {
    await driver.stop();
  }
});

// ---------------------------------------------------------------- runner

const wm = spawn('openbox', [], { stdio: 'ignore' });
await sleep(1000);
let passed = 0;
let failed = 0;
for (const { name, fn } of tests) {
  try {
    await fn();
    passed += 1;
    console.log(`ok - ${name}`);
  } catch (error) {
    failed += 1;
    console.log(`not ok - ${name}\n  ${error.stack ?? error}`);
  }
}
wm.kill();
for (const folder of temporary) fs.rmSync(folder, { recursive: true, force: true });
console.log(`window: ${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
