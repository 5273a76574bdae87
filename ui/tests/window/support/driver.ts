// The program driven through WebKitWebDriver with the selenium-webdriver client: a session starts
// the program itself (--automation), with its own HOME and environment.
import { spawn, type ChildProcess } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import { By, Condition, Key, until, WebDriver, type WebElement } from 'selenium-webdriver';
import { Executor, HttpClient } from 'selenium-webdriver/http';
import { program, waitFor, windowEnv } from './program';

export function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address() as net.AddressInfo;
      server.close(() => resolve(port));
    });
    server.on('error', reject);
  });
}

// XPath text literal for any string.
function literal(text: string): string {
  if (!text.includes("'")) return `'${text}'`;
  return `concat(${text
    .split("'")
    .map((part) => `'${part}'`)
    .join(`, "'", `)})`;
}

// A control with this text or accessible name: a button, a menu entry or a tab.
export function buttonNamed(name: string): By {
  const n = literal(name);
  return By.xpath(`//*[self::button or @role='button' or @role='menuitem' or @role='tab'][normalize-space(.)=${n} or @aria-label=${n}]`);
}

// Runs an async function in the page of `driver`; its result comes back as JSON.
export async function inPage<T>(driver: WebDriver, fn: (...args: never[]) => Promise<T>, ...args: unknown[]): Promise<T> {
  const script = `const done = arguments[arguments.length - 1];
    (${fn.toString()})(...Array.from(arguments).slice(0, -1))
      .then((value) => done({ value }), (error) => done({ thrown: error instanceof Error ? error.message : String(error) }));`;
  const answer = await driver.executeAsyncScript<{ value: T } | { thrown: unknown }>(script, ...args);
  if ('thrown' in answer) throw new Error(`page threw: ${JSON.stringify(answer.thrown)}`);
  return answer.value;
}

// Waits until the program's page has its bridge and its shell, then `settleMs` more for the
// shell's start-up calls.
export function shellUp(driver: WebDriver, settleMs = 0): Promise<void> {
  return inPage(
    driver,
    async (settle: number) => {
      const start = Date.now();
      while (!(document.readyState === 'complete' && (window as any).__LUMAVELL_IPC__ && document.querySelector('.sidebar'))) {
        if (Date.now() - start > 30000) throw new Error('the page did not load');
        await new Promise((resolve) => setTimeout(resolve, 50));
      }
      await new Promise((resolve) => setTimeout(resolve, settle));
    },
    settleMs,
  );
}

export class Session {
  log = '';
  private constructor(
    readonly driver: WebDriver,
    private readonly server: ChildProcess,
  ) {}

  static async start(home: string, env: Record<string, string> = {}): Promise<Session> {
    const port = await freePort();
    const server = spawn('WebKitWebDriver', [`--port=${port}`], {
      env: { ...process.env, HOME: home, ...windowEnv, ...env },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    let log = '';
    server.stdout!.on('data', (chunk) => (log += chunk));
    server.stderr!.on('data', (chunk) => (log += chunk));
    const url = `http://127.0.0.1:${port}`;
    await waitFor('WebKitWebDriver', () =>
      fetch(`${url}/status`).then(
        (response) => response.ok,
        () => false,
      ),
    );
    const capabilities = { 'webkitgtk:browserOptions': { binary: program, args: ['--automation'] } };
    const driver = WebDriver.createSession(new Executor(new HttpClient(url)), capabilities);
    await driver.getSession();
    const session = new Session(driver, server);
    session.log = log;
    server.stdout!.on('data', (chunk) => (session.log += chunk));
    server.stderr!.on('data', (chunk) => (session.log += chunk));
    return session;
  }

  // Runs an async function in the page; its result comes back as JSON.
  page<T>(fn: (...args: never[]) => Promise<T>, ...args: unknown[]): Promise<T> {
    return inPage(this.driver, fn, ...args);
  }

  // A visible element found as a user finds it: a control by its accessible name (its text or its
  // label), a text by its words.
  button(name: string): Promise<WebElement> {
    return this.visible(buttonNamed(name));
  }

  menuItem(name: string): Promise<WebElement> {
    return this.visible(By.xpath(`//*[@role='menuitem'][normalize-space(.)=${literal(name)}]`));
  }

  field(label: string): Promise<WebElement> {
    const n = literal(label);
    return this.visible(By.xpath(`//*[self::input or self::textarea or self::select][@aria-label=${n} or @id=//label[normalize-space(.)=${n}]/@for]`));
  }

  // The innermost element whose whole text is `words`.
  text(words: string): Promise<WebElement> {
    const w = literal(words);
    return this.visible(By.xpath(`//*[normalize-space(.)=${w}][not(.//*[normalize-space(.)=${w}])]`));
  }

  dialog(name: string): Promise<WebElement> {
    const n = literal(name);
    return this.visible(By.xpath(`//*[@role='dialog' or @role='alertdialog'][.//*[self::h1 or self::h2][normalize-space(.)=${n}]]`));
  }

  // A visible element named `name` by its aria-label or by the text of its aria-labelledby
  // element, with that role attribute when one is given.
  labelled(name: string, role?: string): Promise<WebElement> {
    const n = literal(name);
    const withRole = role ? `[@role=${literal(role)}]` : '';
    return this.visible(By.xpath(`//*${withRole}[@aria-label=${n} or @aria-labelledby=//*[normalize-space(.)=${n}]/@id]`));
  }

  async visible(locator: By, timeout = 15000): Promise<WebElement> {
    const element = await this.driver.wait(until.elementLocated(locator), timeout, `no element ${locator.toString()}`);
    await this.driver.wait(until.elementIsVisible(element), timeout, `not visible: ${locator.toString()}`);
    // Content that `content-visibility: auto` skips is drawn at the page's next rendering, and
    // takes no click until then.
    await this.driver.wait(
      new Condition(`${locator.toString()} to be drawn`, (driver) =>
        driver.executeScript<boolean>('const e = arguments[0]; return !e.checkVisibility || e.checkVisibility({ contentVisibilityAuto: true });', element),
      ),
      timeout,
    );
    return element;
  }

  // The first displayed match of `xpath`: hidden views stay mounted, so the first match in the
  // page may be one the user cannot see.
  async shown(xpath: string, timeout = 15000): Promise<WebElement> {
    let found: WebElement | null = null;
    await this.driver.wait(
      async () => {
        for (const element of await this.driver.findElements(By.xpath(xpath))) {
          if (await element.isDisplayed().catch(() => false)) {
            found = element;
            return true;
          }
        }
        return false;
      },
      timeout,
      `nothing shown for ${xpath}`,
    );
    return found!;
  }

  // The window takes a click within `timeout`: the settings dialog opens and closes again.
  async answers(timeout = 15000): Promise<void> {
    await (await this.visible(buttonNamed('Settings'), timeout)).click();
    await this.visible(By.xpath("//*[@role='dialog'][.//h2[normalize-space(.)='Make it yours']]"), timeout);
    await this.driver.actions().sendKeys(Key.ESCAPE).perform();
    await this.gone(By.xpath("//*[@role='dialog']"), timeout);
  }

  async gone(locator: By, timeout = 15000): Promise<void> {
    await this.driver.wait(new Condition(`${locator.toString()} to go`, async (driver) => (await driver.findElements(locator)).length === 0), timeout);
  }

  async screenshot(file: string): Promise<void> {
    fs.writeFileSync(file, Buffer.from(await this.driver.takeScreenshot(), 'base64'));
  }

  async stop(): Promise<void> {
    await this.driver.quit().catch(() => {});
    this.server.kill();
  }
}

export { By, Key } from 'selenium-webdriver';
