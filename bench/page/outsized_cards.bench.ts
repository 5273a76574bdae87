// Outsized card contents, from the backend's message to the painted card, beside the floor: the
// same card with a short text. A permission question for a command of 100,000 invisible
// characters and one of a million letters, an edit question with a diff of 256 KiB of one-character
// lines, and that diff chosen in the git view. The page runs in Chromium over the fake backend.
// Each outsized card alternates with its floor, and each figure is the median of the rounds'
// ratios. Target: each within 3x of its floor.
import type { Page } from 'playwright-core';
import { expect, it } from 'vitest';
import { commandRequest, editRequest, model } from '../../ui/tests/page/chat-fixtures';
import { pageRig, until } from '../../ui/tests/page/support/app';
import { conversation, projects } from '../../ui/tests/page/support/fixtures';
import { alternate, report } from '../window/support/rounds';

const rig = pageRig();
const runs = 5;
const allowed = 3;

const lines = 87_000;
const longDiff = `--- a/big.txt\n+++ b/big.txt\n@@ -1,${lines} +1,${lines} @@\n${'+x\n'.repeat(lines - 1)}+x`;
const shortDiff = '--- a/big.txt\n+++ b/big.txt\n@@ -1 +1 @@\n-x\n+y';

// In the page: from `start` to two frames after `selector` is in the document (holding `text`).
async function painted(page: Page, selector: string, start: () => Promise<unknown>, text = ''): Promise<number> {
  await page.evaluate(([selector, text]) => {
    const w = window as unknown as { __painted: Promise<number>; __start: number };
    w.__start = 0;
    w.__painted = new Promise((resolve) => {
      const check = () => {
        if (w.__start > 0 && document.querySelector(selector)?.textContent?.includes(text)) requestAnimationFrame(() => requestAnimationFrame(() => resolve(performance.now() - w.__start)));
        else requestAnimationFrame(check);
      };
      requestAnimationFrame(check);
    });
  }, [selector, text]);
  await start();
  return page.evaluate(() => (window as unknown as { __painted: Promise<number> }).__painted);
}

it('permission cards with outsized details paint within 3x of a short one', async () => {
  const app = await rig.desktop({ workspace: { models: [model], conversations: [{ ...conversation('Web work', 'p-web'), id: 'c-web' }], projects }, setup: (fake) => fake.hold('send_message') });
  const { page, fake, calls } = app;
  await page.getByRole('button', { name: 'Web work', exact: true }).click();
  await page.locator('#message').fill('Go');
  await page.locator('#message').press('Enter');
  await until('the send', async () => (await calls('send_message')).length === 1);
  await fake((fake) => {
    const base = { conversationId: 'c-web', model: 'm1', errorMessage: null, inputTokens: null, outputTokens: null, blocks: null };
    fake.channelOf('send_message').send({
      type: 'started',
      userMessage: { ...base, id: 'u1', role: 'user', content: 'Go', model: null, status: 'complete' },
      assistantMessage: { ...base, id: 'a1', role: 'assistant', content: '', status: 'streaming' },
    });
  });
  await page.getByText('Responding…').waitFor();

  const short = commandRequest('p', 'npm test');
  const shortEdit = editRequest('p', 'big.txt', shortDiff);
  const cases = [
    { name: '100,000 invisible characters', request: commandRequest('p', `echo a${'\u200B'.repeat(100_000)}b`), floorName: 'short command', floor: short },
    { name: 'a million letters', request: commandRequest('p', `echo ${'a'.repeat(1_000_000)}`), floorName: 'short command', floor: short },
    { name: 'diff of 256 KiB', request: editRequest('p', 'big.txt', longDiff), floorName: 'short diff', floor: shortEdit },
  ];
  let asked = 0;
  // From the backend's question to its painted card; the card is denied after.
  const paint = (request: object) => async () => {
    asked += 1;
    const ask = () =>
      fake((fake, request: unknown) => {
        (window as unknown as { __start: number }).__start = performance.now();
        fake.channelOf('send_message').send({ type: 'permission', request });
      }, { ...request, id: `question-${asked}` });
    const ms = await painted(page, '.permission-card .permission-detail > code > span', ask);
    await page.getByRole('button', { name: 'Deny' }).click();
    await page.locator('.permission-card').waitFor({ state: 'detached' });
    return ms;
  };

  const ratios: number[] = [];
  for (const { name, request, floorName, floor } of cases) {
    const comparison = { title: `a permission card for ${name}`, program: 'paint', floor: `floor: ${floorName}`, unit: 'ms', allowed };
    ratios.push(report(comparison, await alternate(runs, paint(request), paint(floor))));
  }
  for (const ratio of ratios) expect(ratio).toBeLessThanOrEqual(allowed);
});

it('a diff of 256 KiB in the git view paints within 3x of a short one', async () => {
  const status = {
    branch: 'main',
    head: '0123456789abcdef0123456789abcdef01234567',
    changes: [
      { path: 'big.txt', staged: null, unstaged: 'modified' },
      { path: 'small.txt', staged: null, unstaged: 'modified' },
    ],
    branches: ['main'],
    upstream: null,
    ahead: 0,
    behind: 0,
    remote: null,
  };
  const app = await rig.desktop({
    workspace: { projects, conversations: [conversation('Web work', 'p-web')] },
    setup: (fake, data) => Object.assign(fake.state, data),
    data: { git: { 'p-web': status }, diffs: { 'unstaged:big.txt': longDiff, 'unstaged:small.txt': shortDiff } },
  });
  const { page } = app;
  await page.getByRole('button', { name: 'Git', exact: true }).click();
  await page.getByRole('button', { name: 'big.txt modified', exact: true }).waitFor();

  // Each diff is chosen from the other one's, shown.
  const choose = (file: 'big' | 'small') => async () => {
    await page.getByRole('button', { name: `${file === 'big' ? 'small' : 'big'}.txt modified`, exact: true }).click();
    await page.getByText(file === 'big' ? '+y' : '+x', { exact: true }).first().waitFor();
    const click = () =>
      page.evaluate((name) => {
        (window as unknown as { __start: number }).__start = performance.now();
        [...document.querySelectorAll<HTMLButtonElement>('.git-files button')].find((button) => button.textContent?.startsWith(name))!.click();
      }, `${file}.txt`);
    // A 20th line is drawn only for the long diff; the short one holds "+y".
    return file === 'big' ? painted(page, '.git-diff code > span:nth-child(20)', click) : painted(page, '.git-diff', click, '+y');
  };
  const ratio = report({ title: 'a diff of 256 KiB in the git view', program: 'paint', floor: 'floor: short diff', unit: 'ms', allowed }, await alternate(runs, choose('big'), choose('small')));
  expect(ratio).toBeLessThanOrEqual(allowed);
});
