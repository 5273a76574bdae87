// The program's window and host: size, place and colours (a screenshot is kept), the single
// instance, start-up failures, the bridge driven through WebKitWebDriver, the content security
// policy and the close flow. Each program runs with its own HOME.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { afterAll, describe, expect, it } from 'vitest';
import { Session, shellUp } from './support/driver';
import {
  activeWindow,
  artifactDir,
  closeAndWait,
  closeWindow,
  exitWithin,
  geometry,
  launch,
  mainWindows,
  painted,
  pixel,
  removeTempFolders,
  run,
  running,
  screenshotScreen,
  securityErrors,
  sleep,
  tempFolder,
  uniqueColours,
  waitFor,
} from './support/program';

const screen = { width: 1600, height: 1000 };
const background = '191724';
const newerSchemaText = 'Failed to setup app: error encountered during setup hook: This workspace was created by a newer app. Update Lumavell to open it.';

afterAll(removeTempFolders);

// In the page: the answer of one command, or its rejection as { rejected }.
async function call(cmd: string, args: unknown) {
  try {
    return { value: await (window as any).__LUMAVELL_IPC__.invoke(cmd, args) };
  } catch (reason) {
    return { rejected: reason };
  }
}

describe('the window', () => {
  it('opens one window, 1200 x 800, centred, #191724, showing the page', async () => {
    const app = launch(tempFolder());
    try {
      const id = await painted(app);
      await sleep(500);
      expect(mainWindows()).toHaveLength(1);
      const box = geometry(id);
      expect([box.width, box.height]).toEqual([1200, 800]);
      const centre = { x: box.x + box.width / 2, y: box.y + box.height / 2 };
      // The window manager's title bar may push the client area down a little.
      expect(Math.abs(centre.x - screen.width / 2)).toBeLessThanOrEqual(40);
      expect(Math.abs(centre.y - screen.height / 2)).toBeLessThanOrEqual(40);

      const shot = path.join(artifactDir, 'main-window.png');
      screenshotScreen(shot);
      expect(run('identify', ['-format', '%wx%h', shot])).toBe(`${screen.width}x${screen.height}`);
      // Inside the main panel, away from text: the page's background.
      expect(pixel(shot, box.x + box.width - 20, box.y + box.height / 2)).toBe(background);
      const sidebar = uniqueColours(shot, { x: box.x + 16, y: box.y + 16, width: 200, height: 140 });
      expect(sidebar, 'the sidebar is not drawn').toBeGreaterThan(4);

      run('xdotool', ['windowsize', id, '500', '400']);
      await sleep(700);
      const shrunk = geometry(id);
      expect(shrunk.width).toBeGreaterThanOrEqual(760);
      expect(shrunk.height).toBeGreaterThanOrEqual(600);

      expect(securityErrors(app.stdout + app.stderr)).toEqual([]);
      expect(await closeAndWait(app, id)).toBe(0);
    } finally {
      app.child.kill('SIGKILL');
    }
  });

  it('a second launch exits at once and the first window is shown and focused', async () => {
    const home = tempFolder();
    const first = launch(home);
    try {
      const id = await painted(first);
      run('xdotool', ['windowminimize', '--sync', id]);
      await waitFor('the window to be minimised', () => mainWindows().length === 0, 10000);
      const started = Date.now();
      const second = launch(home);
      expect(await exitWithin(second, 10000)).toBe(0);
      expect(Date.now() - started).toBeLessThan(8000);
      expect(second.stdout).not.toContain('painted');
      await waitFor('the first window to come back', () => mainWindows().length === 1, 10000);
      await waitFor('the first window to have the focus', () => activeWindow() === id, 10000);
      expect(mainWindows()).toEqual([id]);
      expect(await closeAndWait(first, id)).toBe(0);
    } finally {
      first.child.kill('SIGKILL');
    }
  });

  it('start-up on a newer-schema database prints the setup failure and opens no window', async () => {
    const home = tempFolder();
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
    expect(code).not.toBe(0);
    expect(code).not.toBe('still running');
    expect(app.stderr.trim().split('\n').pop()).toBe(newerSchemaText);
    expect(windows).toBe(0);
  });

  it('without a display the program says it could not start', async () => {
    const app = launch(tempFolder(), { env: { DISPLAY: '', WAYLAND_DISPLAY: '' } });
    const code = await exitWithin(app, 30000);
    expect(code).not.toBe(0);
    expect(code).not.toBe('still running');
    expect(app.stderr.trim().split('\n').pop()).toBe('Lumavell could not start: cannot open the display');
  });
});

describe('the bridge', () => {
  it('drives the backend from the page, under the policy, and closes as the page decides', async () => {
    const home = tempFolder();
    const project = tempFolder('lumavell-project-');
    // Test builds answer the folder dialog from LUMAVELL_TEST_PICK.
    const session = await Session.start(home, { LUMAVELL_TEST_PICK: project });
    try {
      await shellUp(session.driver);
      await session.page(async () => {
        const seen: string[] = [];
        (window as any).__violations = seen;
        document.addEventListener('securitypolicyviolation', (event) => seen.push(`${event.violatedDirective} ${event.blockedURI}`));
      });
      expect(await session.page(async () => ({ origin: location.origin, desktop: (window as any).__LUMAVELL_DESKTOP__ }))).toEqual({
        origin: 'lumavell://localhost',
        desktop: true,
      });

      const snapshot = (await session.page(call, 'workspace_snapshot', {})) as { value: any };
      expect([snapshot.value.conversations.length, snapshot.value.theme, snapshot.value.schemaVersion]).toEqual([0, 'rose-pine', 6]);

      const created = await session.page(async () => {
        const ipc = (window as any).__LUMAVELL_IPC__;
        let events = 0;
        const unlisten = await ipc.listen('workspace-changed', (event: { event: string; payload: unknown }) => {
          if (event.event === 'workspace-changed' && event.payload === null) events += 1;
        });
        const conversation = await ipc.invoke('create_conversation', { projectId: null });
        const start = Date.now();
        while (events < 1 || document.querySelectorAll('.conversation-item').length !== 1) {
          if (Date.now() - start > 10000) break;
          await new Promise((resolve) => setTimeout(resolve, 20));
        }
        await unlisten();
        return { title: conversation.title, projectId: conversation.projectId, events, shown: document.querySelectorAll('.conversation-item').length };
      });
      expect(created).toEqual({ title: 'New conversation', projectId: null, events: 1, shown: 1 });

      const added = (await session.page(call, 'add_project', {})) as { value: { path: string; name: string } };
      expect([added.value?.path, added.value?.name]).toEqual([project, path.basename(project)]);

      expect(await session.page(call, 'x', {})).toEqual({ rejected: 'Command x not found' });
      expect(await session.page(call, 'plugin:window|hide', {})).toEqual({ rejected: 'Command plugin:window|hide not allowed by ACL' });
      expect(await session.page(call, 'plugin:updater|check', {})).toEqual({ value: null });
      expect(await session.page(call, 'plugin:opener|open_url', { url: 'mailto:someone@example.com' })).toEqual({
        rejected: 'Not allowed to open url mailto:someone@example.com',
      });

      const worker = await session.page(async () => {
        const worker = new Worker('/selftest/module-worker.js', { type: 'module' });
        return new Promise((resolve) => {
          worker.onmessage = (event) => resolve(event.data);
          worker.onerror = (event) => resolve({ error: event.message ?? 'error' });
          setTimeout(() => resolve({ error: 'no answer' }), 10000);
        });
      });
      expect(worker).toEqual({ kind: 'module-worker', origin: 'lumavell://localhost', status: 200, sawRoot: true });
      expect(await session.page(async () => (window as any).__violations)).toEqual([]);
      // Everything the page loaded took effect: its modules ran and its style sheet applies.
      expect(await session.page(async () => getComputedStyle(document.body).backgroundColor)).toBe('rgb(25, 23, 36)');

      // The policy holds: no blob workers, no injected inline script, no leaving the origin, no popups.
      const refused = await session.page(async () => {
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
        return { blobWorker, inline: (window as any).__inline ?? null, popup, origin: location.origin, violations: (window as any).__violations.length > 0 };
      });
      expect(refused).toEqual({ blobWorker: 'refused', inline: null, popup: null, origin: 'lumavell://localhost', violations: true });
      const reports = (await session.page(async () => (window as any).__violations)) as string[];
      expect(reports.some((report) => report.startsWith('script-src'))).toBe(true);
      expect(reports.some((report) => report.startsWith('worker-src'))).toBe(true);

      // A reloaded page gets a fresh bridge that still reaches the backend.
      await session.page(async () => {
        setTimeout(() => location.reload(), 0);
      });
      await sleep(500);
      const reloaded = await session.page(async () => {
        const start = Date.now();
        while (!((window as any).__LUMAVELL_IPC__ && document.querySelector('.sidebar'))) {
          if (Date.now() - start > 20000) throw new Error('the page did not come back');
          await new Promise((resolve) => setTimeout(resolve, 50));
        }
        const snapshot = await (window as any).__LUMAVELL_IPC__.invoke('workspace_snapshot', {});
        return snapshot.conversations.length;
      });
      expect(reloaded).toBe(1);

      // A terminal with a background job in the project; closing the window must end both.
      const shellPids = await session.page(async () => {
        const ipc = (window as any).__LUMAVELL_IPC__;
        const snapshot = await ipc.invoke('workspace_snapshot', {});
        let text = '';
        const channel = new ipc.Channel((event: { type: string; data: string }) => {
          if (event.type === 'output') text += event.data;
        });
        const { id } = await ipc.invoke('terminal_open', { shell: 'gitBash', projectId: snapshot.projects[0].id, cols: 80, rows: 24, onEvent: channel });
        await ipc.invoke('terminal_write', { id, data: 'sleep 1000 & echo PIDS:$$:$!\n' });
        const start = Date.now();
        let match;
        while (!(match = /PIDS:(\d+):(\d+)/.exec(text))) {
          if (Date.now() - start > 15000) throw new Error(`the terminal printed no process ids: ${text}`);
          await new Promise((resolve) => setTimeout(resolve, 50));
        }
        return [Number(match[1]), Number(match[2])];
      });
      expect(shellPids.every(running)).toBe(true);

      // A page that watches close requests decides; destroying the window ends the program.
      await session.page(async () => {
        (window as any).__closeRequests = 0;
        await (window as any).__LUMAVELL_IPC__.listen('lumavell://close-requested', () => ((window as any).__closeRequests += 1));
      });
      const id = mainWindows()[0]!;
      expect(id).toBeTruthy();
      closeWindow(id);
      await waitFor('the close request', async () => (await session.page(async () => (window as any).__closeRequests)) > 0);
      await sleep(500);
      expect(await session.page(async () => (window as any).__closeRequests)).toBe(1);
      expect(mainWindows()).toEqual([id]);
      await session
        .page(async () => {
          (window as any).__LUMAVELL_IPC__.invoke('plugin:window|destroy', {});
        })
        .catch(() => {});
      await waitFor('the window to close', () => mainWindows().length === 0, 10000);
      await waitFor("the terminal's shell and its background job to end", () => !shellPids.some(running), 10000);
      fs.writeFileSync(path.join(artifactDir, 'driver.log'), session.log);
    } finally {
      await session.stop();
    }
  });
});
