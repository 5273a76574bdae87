// Replies shaped to overwhelm the Markdown renderer, in the real window against the real backend
// and the fake model gateway: a reply nested thousands of levels deep is streamed and stored, shown
// (its deep part as text) with the draft kept, and shown again after a restart; a reply of tens
// of kilobytes of emphasis delimiters streams to its end while the page keeps answering; a large
// block is drawn as Markdown once parsed off the page thread.
import path from 'node:path';
import { afterAll, expect, it } from 'vitest';
import { By, Key, Session } from './support/driver';
import { FakeGateway } from './support/gateway';
import { artifactDir, removeTempFolders, tempFolder, waitFor } from './support/program';

afterAll(removeTempFolders);

const shot = (session: Session, name: string) => session.screenshot(path.join(artifactDir, `heavy-replies-${name}.png`));

// Splits a text into `count` pieces of about the same length.
const piecesOf = (text: string, count: number) =>
  Array.from({ length: count }, (_, index) => text.slice(Math.floor((index * text.length) / count), Math.floor(((index + 1) * text.length) / count)));

// What the last reply shows: its deep part's text, the formatted words after it, and whether any
// quote was drawn.
const lastReply = (session: Session) =>
  session.page(async () => {
    const rows = document.querySelectorAll('[aria-label="Assistant response"]');
    const row = rows[rows.length - 1];
    if (!row) return null;
    return {
      deep: [...row.querySelectorAll('p')].find((paragraph) => paragraph.textContent?.includes('deepest words'))?.textContent?.length ?? 0,
      formatted: row.querySelector('strong')?.textContent ?? '',
      quotes: row.querySelectorAll('blockquote').length,
    };
  });

// A click must take effect within a few seconds.
const clickTakes = 5000;

// The program on a fresh HOME against a fake gateway with one model, its composer ready.
async function startChat() {
  const gateway = await FakeGateway.start();
  await gateway.models([{ id: 'fake-model', name: 'Fake Model' }]);
  const session = await Session.start(tempFolder(), gateway.env());
  const message = await session.field('Message');
  await waitFor('the composer', () => message.isEnabled());
  return { gateway, session, message };
}

const levels = 5000;
const deep = `${'>'.repeat(levels)} deepest words`;
const deepReply = `Before the deep part.\n\n${deep}\n\nAfter the deep part, **still formatted**.`;

it('streams and stores a reply nested far beyond what is drawn; the rows, the draft and a restart stay', async () => {
  const gateway = await FakeGateway.start();
  const home = tempFolder();
  await gateway.models([{ id: 'fake-model', name: 'Fake Model' }]);
  const env = gateway.env();
  let session = await Session.start(home, env);
  try {
    const message = await session.field('Message');
    await waitFor('the composer', () => message.isEnabled());
    await gateway.text(piecesOf(deepReply, 20), { delayMs: 50 });
    await message.sendKeys('How deep can it go?');
    await message.sendKeys(Key.ENTER);
    await session.text('After the deep part, still formatted.');
    await session.button('Send message');
    const shown = await waitFor('the stored reply', async () => {
      const reply = await lastReply(session);
      return reply && reply.deep > 0 ? reply : null;
    });
    expect(shown).toEqual({ deep: deep.length, formatted: 'still formatted', quotes: 0 });

    // A draft typed now is kept while moving between views.
    await message.sendKeys('a draft that stays');
    await (await session.button('Skills')).click();
    await session.button('New skill');
    await (await session.button('Chat')).click();
    expect(await (await session.field('Message')).getAttribute('value')).toBe('a draft that stays');
    expect(await lastReply(session)).toEqual(shown);
    await shot(session, 'deep');
  } finally {
    await session.stop();
  }

  // Started again on the same HOME: the shell, the conversation and its rows.
  session = await Session.start(home, env);
  try {
    await session.visible(By.css('.sidebar'));
    await (await session.button('How deep can it go?')).click();
    await session.text('After the deep part, still formatted.');
    expect(await waitFor('the rows', () => lastReply(session))).toEqual({ deep: deep.length, formatted: 'still formatted', quotes: 0 });
    await session.text('How deep can it go?');
    await shot(session, 'deep-restarted');
  } finally {
    await session.stop();
    await gateway.stop();
  }
});

it('streams a reply of tens of kilobytes of emphasis delimiters to its end while the page keeps answering', async () => {
  const { gateway, session, message } = await startChat();
  try {
    const pieces = [...piecesOf('*_'.repeat(24 * 1024), 96), ' the end.'];
    await gateway.stream(pieces.length, 12, pieces);
    await message.sendKeys('Flood me');
    await message.sendKeys(Key.ENTER);
    await session.button('Stop response');
    // The reply streams for about eight seconds; the page answers throughout.
    let checks = 0;
    for (;;) {
      const streaming = await session.driver.findElements(By.xpath("//*[@role='status'][normalize-space(.)='Responding…']"));
      if (streaming.length === 0) break;
      await session.answers(clickTakes);
      checks += 1;
    }
    expect(checks).toBeGreaterThan(1);
    await session.button('Send message');
    const ending = await waitFor('the end of the reply', () =>
      session.page(async () => {
        const rows = document.querySelectorAll('[aria-label="Assistant response"] .message-content');
        const text = rows[rows.length - 1]?.textContent ?? '';
        return text.endsWith('the end.') ? text.length : 0;
      }),
    );
    expect(ending).toBeGreaterThan(24 * 1024);
    await session.answers(clickTakes);
    await shot(session, 'flood');
  } finally {
    await session.stop();
    await gateway.stop();
  }
});

it('draws a large block as Markdown once its parse off the page thread is in', async () => {
  const { gateway, session, message } = await startChat();
  try {
    const items = Array.from({ length: 400 }, (_, index) => `- **item ${index}** with \`code\` and _emphasis_\n`).join('');
    await gateway.text(piecesOf(`${items}\nThe end.`, 10), { delayMs: 50 });
    await message.sendKeys('A long list, please.');
    await message.sendKeys(Key.ENTER);
    await session.text('The end.');
    const drawn = await waitFor('the list drawn as Markdown', () =>
      session.page(async () => {
        const rows = document.querySelectorAll('[aria-label="Assistant response"]');
        const row = rows[rows.length - 1];
        const items = row?.querySelectorAll('li strong').length ?? 0;
        return items === 400 ? { items, plain: row!.querySelectorAll('.markdown-plain').length } : null;
      }),
    );
    expect(drawn).toEqual({ items: 400, plain: 0 });
  } finally {
    await session.stop();
    await gateway.stop();
  }
});
