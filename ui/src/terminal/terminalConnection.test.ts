import { beforeAll, beforeEach, describe, expect, it } from 'vitest';
import type { Fake } from '../../tests/support/fake';
import { installDesktop, settle } from '../../tests/support/desktop';
import type { TerminalEvent } from '../ipc';

let fake: Fake;
let mod: typeof import('./terminalConnection');

beforeAll(async () => {
  fake = installDesktop();
  mod = await import('./terminalConnection');
});

// A connection over a recorded emulator of the given size.
function connect(size = { cols: 80, rows: 24 }) {
  const view = { output: [] as string[], endings: 0, size };
  const connection = new mod.TerminalConnection({
    write: (data) => view.output.push(data),
    size: () => view.size,
    ended: () => (view.endings += 1),
  });
  return { view, connection };
}

const writes = () => fake.named('terminal_write').map((call) => call.args.data);
const emit = (event: TerminalEvent) => fake.channelOf('terminal_open').send(event);

beforeEach(() => {
  fake.calls.length = 0;
  for (const cmd of ['terminal_open', 'terminal_write']) fake.hold(cmd, false);
  fake.answer('terminal_open', { id: 't-1' });
  for (const cmd of ['terminal_write', 'terminal_resize', 'terminal_close']) fake.answer(cmd, null);
});

describe('opening', () => {
  it('sends keys typed before the open answered after it, in order, with one write in flight', async () => {
    fake.hold('terminal_open');
    fake.hold('terminal_write');
    const { view, connection } = connect();
    connection.open('gitBash', 'p-web');
    connection.input('l');
    connection.input('s');
    await settle();
    expect(fake.last('terminal_open')!.args).toMatchObject({ shell: 'gitBash', projectId: 'p-web', cols: 80, rows: 24 });
    expect(writes()).toEqual([]);

    // Fitted again while the open ran: the backend hears the new size first.
    view.size = { cols: 120, rows: 40 };
    fake.release('terminal_open', { id: 't-1' });
    await settle();
    expect(fake.named('terminal_resize').map((call) => call.args)).toEqual([{ id: 't-1', cols: 120, rows: 40 }]);
    expect(writes()).toEqual(['ls']);

    connection.input('\r');
    connection.input('p');
    connection.input('w');
    await settle();
    expect(fake.heldCalls('terminal_write')).toHaveLength(1);
    fake.release('terminal_write');
    await settle();
    expect(writes()).toEqual(['ls', '\rpw']);
    expect(fake.named('terminal_write').every((call) => call.args.id === 't-1')).toBe(true);
    fake.release('terminal_write');
  });

  it.each([
    ['a string, as it is', 'string', 'Close a terminal before opening another.'],
    ['an error, its message', 'error', 'The host connection failed.'],
    ['anything else, the fallback', 'number', 'The terminal could not start. Try again.'],
  ])('a refused open shows %s and ends the tab', async (_name, kind, text) => {
    if (kind === 'error') fake.throwOn('terminal_open', text);
    else fake.reject('terminal_open', kind === 'string' ? text : 7);
    const { view, connection } = connect();
    connection.open('powerShell', null);
    connection.input('x');
    await settle();
    (fake as unknown as { thrown: Map<string, string> }).thrown.delete('terminal_open');
    expect(view.output).toEqual([`\r\n\x1b[2m${text}\x1b[0m\r\n`]);
    expect([view.endings, connection.ended]).toEqual([1, true]);
    expect(writes()).toEqual([]);
  });

  it('closes a terminal whose open answered after its tab closed, and ignores its messages', async () => {
    fake.hold('terminal_open');
    const { view, connection } = connect();
    connection.open('gitBash', null);
    connection.input('x');
    await settle();
    connection.dispose();
    emit({ type: 'output', data: 'late' });
    fake.release('terminal_open', { id: 't-9' });
    await settle();
    expect(fake.named('terminal_close').map((call) => call.args)).toEqual([{ id: 't-9' }]);
    expect(fake.named('terminal_resize')).toEqual([]);
    expect(writes()).toEqual([]);
    expect(view.output).toEqual([]);
  });

  it('closes its terminal once when disposed, and sends nothing after', async () => {
    const { connection } = connect();
    connection.open('gitBash', null);
    await settle();
    connection.dispose();
    connection.dispose();
    connection.input('x');
    connection.resize({ cols: 90, rows: 30 });
    await settle();
    expect(fake.named('terminal_close').map((call) => call.args)).toEqual([{ id: 't-1' }]);
    expect(writes()).toEqual([]);
    expect(fake.named('terminal_resize')).toHaveLength(1);
  });
});

describe('output and exit', () => {
  it.each([
    [0, 'Process ended with exit code 0.'],
    [130, 'Process ended with exit code 130.'],
    [null, 'Process ended.'],
  ])('exit code %s ends the tab with "%s"', async (code, text) => {
    const { view, connection } = connect();
    connection.open('gitBash', null);
    await settle();
    emit({ type: 'output', data: '$ ' });
    emit({ type: 'exit', code });
    // Output sent before the exit may still arrive after it.
    emit({ type: 'output', data: 'logout' });
    emit({ type: 'exit', code });
    await settle();
    expect(view.output).toEqual(['$ ', `\r\n\x1b[2m${text}\x1b[0m\r\n`, 'logout']);
    expect(view.endings).toBe(1);
    connection.input('ls\r');
    await settle();
    expect(writes()).toEqual([]);
  });
});

describe('input', () => {
  it('sends size changes only once the terminal exists', async () => {
    fake.hold('terminal_open');
    const { connection } = connect();
    connection.open('gitBash', null);
    connection.resize({ cols: 100, rows: 30 });
    await settle();
    expect(fake.named('terminal_resize')).toEqual([]);
    fake.release('terminal_open', { id: 't-1' });
    await settle();
    connection.resize({ cols: 101, rows: 31 });
    await settle();
    expect(fake.named('terminal_resize').map((call) => [call.args.cols, call.args.rows])).toEqual([
      [80, 24],
      [101, 31],
    ]);
  });

  it("shows a refused write's text, and sends the input after it", async () => {
    const big = 'y'.repeat(mod.writeLimit + 1);
    fake.on('terminal_write', ({ data }) => {
      if ((data as string).length > mod.writeLimit) throw { rejection: 'Paste less than 1 MiB at a time.' };
      return null;
    });
    fake.hold('terminal_write');
    const { view, connection } = connect();
    connection.open('gitBash', null);
    await settle();
    connection.input('a');
    await settle();
    connection.input('b');
    connection.input(big);
    connection.input('c');
    fake.hold('terminal_write', false);
    fake.release('terminal_write');
    await settle(8);
    expect(writes().map((data) => (data === big ? 'big' : data))).toEqual(['a', 'b', 'big', 'c']);
    expect(view.output).toEqual(['\r\n\x1b[2mPaste less than 1 MiB at a time.\x1b[0m\r\n']);
    expect(connection.ended).toBe(false);
  });
});

describe('batches', () => {
  it.each([
    ['pieces that fit go together', ['ab', 'c', 'd'], 4, 'abcd', []],
    ['a piece that would pass the limit waits', ['ab', 'cd', 'e'], 3, 'ab', ['cd', 'e']],
    ['a piece over the limit goes alone', ['abcdef', 'g'], 3, 'abcdef', ['g']],
    ['bytes are counted in UTF-8', ['€', '€'], 5, '€', ['€']],
  ])('%s', (_name, pieces, limit, batch, rest) => {
    const queue = [...pieces];
    expect(mod.takeBatch(queue, limit)).toBe(batch);
    expect(queue).toEqual(rest);
  });
});
