// A long ordinary reply in the real window against the real backend and the fake model gateway:
// streamed in, it is drawn as Markdown to its last heading while the page keeps answering; after
// a restart, the stored reply opens at its end and is drawn as Markdown to its first heading as
// it is scrolled, keeping its place.
import path from 'node:path';
import { afterAll, expect, it } from 'vitest';
import { longReply } from '../page/long-reply';
import { Key, Session } from './support/driver';
import { FakeGateway } from './support/gateway';
import { artifactDir, removeTempFolders, tempFolder, waitFor } from './support/program';

afterAll(removeTempFolders);

const shot = (session: Session, name: string) => session.screenshot(path.join(artifactDir, `long-reply-${name}.png`));

// A click must take effect within a few seconds.
const clickTakes = 5000;

// What the reply shows: its section headings drawn as headings, its tables, and text left plain.
const drawn = (session: Session) =>
  session.page(async () => {
    const reply = document.querySelector('[aria-label="Assistant response"]');
    return {
      headings: reply?.querySelectorAll('h2').length ?? 0,
      last: [...(reply?.querySelectorAll('h2') ?? [])].at(-1)?.textContent ?? '',
      tables: reply?.querySelectorAll('table').length ?? 0,
      plain: reply?.querySelectorAll('.markdown-plain').length ?? 0,
    };
  });

// In the page: the list scrolled from its end to its start, 400 px a frame; answers how far the
// text in view moved at each step.
const scrollUp = async () => {
  const list = document.querySelector<HTMLElement>('.message-list')!;
  const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
  const moved: number[] = [];
  for (let step = 0; step < 4000 && list.scrollTop > 0; step += 1) {
    const top = list.getBoundingClientRect().top;
    const seen = [...list.querySelectorAll('.markdown > *')].find((child) => child.getBoundingClientRect().bottom > top + 40);
    const before = seen?.getBoundingClientRect().top ?? 0;
    const room = list.scrollTop;
    list.scrollTop -= 400;
    await frame();
    await frame();
    if (seen?.isConnected && room >= 400) moved.push(Math.round(seen.getBoundingClientRect().top - before));
  }
  return moved;
};

it('draws a long ordinary reply as Markdown to its end, streamed and stored', async () => {
  const gateway = await FakeGateway.start();
  const home = tempFolder();
  await gateway.models([{ id: 'fake-model', name: 'Fake Model' }]);
  const reply = longReply();
  expect(reply.length).toBeGreaterThan(100 * 1024);
  let session = await Session.start(home, gateway.env());
  try {
    const message = await session.field('Message');
    await waitFor('the composer', () => message.isEnabled());
    const pieces = reply.match(/[\s\S]{1,400}/g)!;
    await gateway.text(pieces, { delayMs: 10 });
    await message.sendKeys('Walk me through the whole change.');
    await message.sendKeys(Key.ENTER);
    await session.button('Stop response');
    // The page answers while the reply streams.
    await session.answers(clickTakes);
    await session.text('That is the whole change.');
    await session.button('Send message');
    expect(await waitFor('the reply drawn', async () => ((await drawn(session)).headings === 300 ? drawn(session) : null))).toEqual({
      headings: 300,
      last: 'Section 300: the parser once more',
      tables: 300,
      plain: 0,
    });
    await session.answers(clickTakes);
    await shot(session, 'streamed');
  } finally {
    await session.stop();
  }

  // Started again on the same HOME: the stored reply opens at its end, drawn there.
  session = await Session.start(home, gateway.env());
  try {
    await (await session.button('Walk me through the whole change.')).click();
    await session.text('That is the whole change.');
    await waitFor('the end drawn', async () => ((await drawn(session)).last === 'Section 300: the parser once more' ? true : null));
    // The parts above are drawn while the page is idle, and the view stays at the end.
    await waitFor('the whole reply drawn', async () => (await drawn(session)).plain === 0);
    const end = await session.page(async () => {
      const list = document.querySelector<HTMLElement>('.message-list')!;
      return { distance: list.scrollHeight - list.scrollTop - list.clientHeight, jump: document.querySelector('.jump-latest') !== null };
    });
    expect(end.distance).toBeLessThan(2);
    expect(end.jump).toBe(false);
    await session.answers(clickTakes);
    await shot(session, 'stored-end');
    const moves = await session.page(scrollUp);
    expect(moves.length).toBeGreaterThan(50);
    expect(moves.filter((move) => move !== 400)).toEqual([]);
    await session.text('Section 1: the store once more');
    expect(await drawn(session)).toEqual({ headings: 300, last: 'Section 300: the parser once more', tables: 300, plain: 0 });
    await session.answers(clickTakes);
    await shot(session, 'stored-start');
  } finally {
    await session.stop();
    await gateway.stop();
  }
});
