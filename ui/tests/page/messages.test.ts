// Message rendering over the fake backend: Markdown as the replies use it, code highlighted by
// the worker in every theme, links, images, raw HTML, tool cards and the lines under a reply.
import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import type { Message } from '../../src/ipc/records';
import { markdownReply, model, row, storeRows, toolResult, toolUse } from './chat-fixtures';
import { pageRig, until, type OpenOptions } from './support/app';
import { drawnSize, scrollToEnd } from './support/drawn';
import { conversation } from './support/fixtures';

const rig = pageRig();

const notes = { ...conversation('Notes'), id: 'c-notes' };

const reply = markdownReply;

const rows: Message[] = [row('u1', 'user', 'What is left for the release?'), row('a1', 'assistant', reply, { inputTokens: 1200, outputTokens: 348 })];

function open(options: OpenOptions & { rows?: Message[] } = {}) {
  return rig.desktop({
    workspace: { models: [model], conversations: [notes], theme: options.workspace?.theme ?? 'rose-pine' },
    setup: storeRows,
    data: { 'c-notes': options.rows ?? rows },
  });
}

const assistant = (page: Page) => page.getByRole('article', { name: 'Assistant response' }).first();

async function highlighted(page: Page, count: number) {
  await until('the highlighting', async () => (await page.locator('.highlighted-code').count()) === count);
}

describe('a large block', () => {
  it('is parsed off the page thread, under the page policy, and drawn as Markdown', async () => {
    const items = Array.from({ length: 400 }, (_, index) => `- **item ${index}** with \`code\` and _emphasis_`).join('\n');
    const { page } = await open({ rows: [row('u1', 'user', 'A long list, please.'), row('a1', 'assistant', `${items}\n\nThe end.`)] });
    const message = assistant(page);
    await until('the list drawn', async () => (await message.locator('li').count()) === 400);
    expect(await message.locator('li strong').first().textContent()).toBe('item 0');
    expect(await message.locator('.markdown-plain').count()).toBe(0);
    expect(await page.evaluate(() => performance.getEntriesByType('resource').some((entry) => /\/assets\/markdown\.worker-[\w-]+\.js$/.test(entry.name)))).toBe(
      true,
    );
  });
});

describe('Markdown in a reply', () => {
  it.each(['rose-pine', 'rose-pine-moon', 'rose-pine-dawn'])('renders as the reply means it, highlighted in %s', async (theme) => {
    const app = await rig.desktop({
      workspace: { models: [model], conversations: [notes], theme },
      setup: storeRows,
      data: { 'c-notes': rows },
      viewport: { width: 1200, height: 1750 },
    });
    const { page } = app;
    const requests: string[] = [];
    page.on('request', (request) => requests.push(request.url()));
    const message = assistant(page);
    await message.getByRole('heading', { name: 'Release checklist' }).waitFor();
    await highlighted(page, 4);

    // Table and task list.
    expect(await message.locator('table th').allTextContents()).toEqual(['Step', 'Owner', 'State']);
    expect(await message.locator('table tbody tr').count()).toBe(2);
    const boxes = message.getByRole('checkbox');
    expect([await boxes.count(), await boxes.nth(0).isChecked(), await boxes.nth(1).isChecked()]).toEqual([2, true, false]);

    // Code: token colours of this theme for known languages, none for an unknown one.
    const blocks = message.locator('.highlighted-code');
    expect(await blocks.evaluateAll((found) => found.map((block) => block.getAttribute('data-language')))).toEqual(['ts', 'python', 'bash', 'zzz']);
    for (let index = 0; index < 3; index += 1) {
      expect(await blocks.nth(index).locator(`pre.shiki.${theme}`).count()).toBe(1);
      expect(await blocks.nth(index).locator('span[style*="color"]').count()).toBeGreaterThan(2);
    }
    expect(await blocks.nth(3).locator('span[style*="color"]').count()).toBe(0);
    expect(await blocks.nth(3).textContent()).toBe('plain words in an unknown language');
    expect(await blocks.nth(0).textContent()).toBe('export function add(a: number, b: number): number {\n  return a + b; // sum\n}');

    // Only http and https links are live, with their address as the tooltip.
    const links = message.locator('a');
    expect(
      await links.evaluateAll((found) =>
        found.map((link) => [link.textContent, link.getAttribute('href'), link.getAttribute('title'), link.getAttribute('target'), link.getAttribute('rel')]),
      ),
    ).toEqual([
      ['the docs', 'https://example.com/docs', 'https://example.com/docs', '_blank', 'noopener noreferrer'],
      ['LOUD', 'HTTP://EXAMPLE.COM/LOUD', 'HTTP://EXAMPLE.COM/LOUD', '_blank', 'noopener noreferrer'],
      ['www.example.org', 'http://www.example.org', 'http://www.example.org', '_blank', 'noopener noreferrer'],
    ]);
    const linkLine = message.locator('p', { hasText: 'Links:' });
    expect(await linkLine.textContent()).toBe('Links: the docs, LOUD, mail, relative, script, data and www.example.org.');

    // Raw HTML is neither drawn nor shown; images are named, never loaded.
    const html = message.locator('p', { hasText: 'Raw HTML:' });
    expect(await html.textContent()).toBe('Raw HTML: not bold   done.');
    expect(await message.locator('b, script, div[onclick], img').count()).toBe(0);
    expect(await message.getByText('a block of html').count()).toBe(0);
    expect(await page.evaluate(() => (window as unknown as { __pwned?: boolean }).__pwned)).toBeUndefined();
    expect(await message.locator('.message-image-label').allTextContents()).toEqual(['[Image: the logo]', '[Image: image]']);
    expect(requests.filter((url) => url.includes('example.com'))).toEqual([]);

    // The highlighter runs in its own worker file.
    expect(
      await page.evaluate(() => performance.getEntriesByType('resource').some((entry) => /\/assets\/highlight\.worker-[\w-]+\.js$/.test(entry.name))),
    ).toBe(true);

    expect(await message.locator('.message-usage').textContent()).toBe('1200 input · 348 output tokens');
    await app.screenshot(`messages-${theme}`);
  });

  it('highlights every shown block again when the theme changes', async () => {
    const { page } = await open();
    await highlighted(page, 4);
    await page.getByRole('button', { name: 'Settings' }).click();
    await page.getByRole('button', { name: /Rosé Pine Dawn/ }).click();
    await page.keyboard.press('Escape');
    await until('the new theme', async () => (await page.locator('.highlighted-code pre.rose-pine-dawn').count()) === 4);
    expect(await page.locator('.highlighted-code pre.rose-pine').count()).toBe(0);
  });

  it('leaves a block of more than 50,000 characters plain', async () => {
    const big = row('a2', 'assistant', `\`\`\`ts\n${'let a = 1;\n'.repeat(4546)}\`\`\`\n\n\`\`\`ts\nconst small = 1\n\`\`\``);
    const { page } = await open({ rows: [row('u1', 'user', 'Big'), big] });
    await highlighted(page, 1);
    const plain = assistant(page).locator('pre.code-block');
    expect(await plain.count()).toBe(1);
    expect((await plain.textContent())!.length).toBeGreaterThan(50_000);
  });

  it('opens a link through the system browser, and says so when that fails', async () => {
    const { page, fake, calls } = await open();
    const link = assistant(page).getByRole('link', { name: 'the docs' });
    await link.click();
    await until('the opener', async () => (await calls('plugin:opener|open_url')).length === 1);
    expect((await calls('plugin:opener|open_url'))[0]!.args).toEqual({ url: 'https://example.com/docs' });
    expect(page.context().pages()).toHaveLength(1);
    await fake((fake) => fake.reject('plugin:opener|open_url', 'The link could not be opened.'));
    await assistant(page).getByRole('link', { name: 'LOUD' }).click();
    await assistant(page).getByRole('alert').filter({ hasText: 'Could not open this link.' }).waitFor();
    expect(await assistant(page).locator('.link-error').textContent()).toBe(' Could not open this link.');
    expect((await calls('plugin:opener|open_url')).map((call) => call.args.url)).toEqual(['https://example.com/docs', 'HTTP://EXAMPLE.COM/LOUD']);
  });

  it('keeps a link whose address holds a direction or space character dead, and opens only the plain one', async () => {
    const text = [
      'Pick one:',
      '',
      '- [the guide](https://example.com/guide)',
      '- [the flipped one](https://example.com/\u202Egpj.exe)',
      '- [the isolated one](https://example.com/\u2066a\u2069)',
      '- [the spaced one](<https://example.com/a b>)',
      '- [the hostless one](https://)',
      '- https://example.com/\u200Finline',
    ].join('\n');
    const { page, calls } = await open({ rows: [row('u1', 'user', 'Links?'), row('a1', 'assistant', text)] });
    const message = assistant(page);
    const guide = message.getByRole('link', { name: 'the guide' });
    await guide.waitFor();
    expect(await message.getByRole('link').allTextContents()).toEqual(['the guide']);
    expect(await message.getByRole('listitem').allTextContents()).toEqual([
      'the guide',
      'the flipped one',
      'the isolated one',
      'the spaced one',
      'the hostless one',
      'https://example.com/\u200Finline',
    ]);
    for (const name of ['the flipped one', 'the isolated one', 'the spaced one', 'the hostless one', /inline$/])
      await message.getByText(name, { exact: true }).click();
    await guide.click();
    await until('the opener', async () => (await calls('plugin:opener|open_url')).length > 0);
    expect((await calls('plugin:opener|open_url')).map((call) => call.args)).toEqual([{ url: 'https://example.com/guide' }]);
    expect(page.context().pages()).toHaveLength(1);
  });
});

describe('rows and their endings', () => {
  it.each<[string, Partial<Message>, string[], string | null]>([
    ['an empty list of blocks: an empty body', { content: 'not shown', blocks: [] }, [], null],
    ['a complete row without text', { content: '' }, ['No text returned.'], null],
    [
      'a failed row without text',
      { content: '', status: 'failed', errorMessage: 'The model gateway is not reachable.' },
      ['No response text was received.', 'The model gateway is not reachable.'],
      'alert',
    ],
    [
      'a stopped row',
      { content: 'Partial', status: 'cancelled', errorMessage: 'Response stopped. You can send a follow-up to continue.' },
      ['Partial', 'Response stopped. You can send a follow-up to continue.'],
      'status',
    ],
    ['usage without an input count', { content: 'Short', outputTokens: 5 }, ['Short', '— input · 5 output tokens'], null],
    [
      'no usage on a row with tool calls',
      {
        content: '',
        outputTokens: 5,
        blocks: [
          { type: 'text', text: 'Looking' },
          { type: 'tool_use', id: 't9', name: 'read_file', input: { path: 'a.ts' } },
        ],
      },
      ['Looking\n\nRead a.ts'],
      null,
    ],
  ])('%s', async (_name, extra, texts, role) => {
    const { page } = await open({ rows: [row('u1', 'user', 'Question'), row('a1', 'assistant', 'x', extra)] });
    const message = assistant(page);
    await message.waitFor();
    const shown = await message
      .locator('.message-content, .message-error, .message-usage')
      .evaluateAll((found) => found.map((element) => (element as HTMLElement).innerText.trim()).filter((text) => text !== ''));
    expect(shown).toEqual(texts);
    if (role) expect(await message.locator('.message-error').getAttribute('role')).toBe(role);
    if (extra.blocks?.length === 0) expect(await message.locator('.response-placeholder').count()).toBe(0);
  });

  it('joins consecutive assistant rows under one heading', async () => {
    const { page } = await open({
      rows: [row('u1', 'user', 'Go'), row('a1', 'assistant', 'First part'), row('t1', 'tool', '', { blocks: [] }), row('a2', 'assistant', 'Second part')],
    });
    await page.getByText('Second part').waitFor();
    expect(await page.locator('.message-heading').allTextContents()).toEqual(['You', 'Assistantm1']);
    expect(await page.locator('.message-continued').count()).toBe(1);
  });
});

describe('tool cards', () => {
  const calls = [
    toolUse('t1', 'read_file', { path: 'src/app.ts' }),
    toolUse('t2', 'list_files', { path: '' }),
    toolUse('t3', 'find_files', { pattern: '**/*.test.ts' }),
    toolUse('t4', 'search_files', { pattern: 'TODO' }),
    toolUse('t5', 'edit_file', { path: 'db/init.sql', old_text: '-- old comment\nselect 1;', new_text: '++counter;\nselect 2;' }),
    toolUse('t6', 'write_file', { path: 'notes.md', content: '# Notes\nhello' }),
    toolUse('t7', 'run_command', { command: 'npm test' }),
    toolUse('t8', 'deploy', { target: 'prod' }),
    toolUse('t9', 'run_command', { command: 12 }),
  ];
  const results = [
    toolResult('t1', 'export const app = 1;'),
    toolResult('t2', 'src/\npackage.json'),
    toolResult('t3', 'src/a.test.ts'),
    toolResult('t4', 'The user declined this call.', true),
    toolResult('t5', 'Edited db/init.sql.'),
    toolResult('t6', 'Not run because the user stopped the response.', true),
    toolResult('t7', 'The command failed with exit code 1.', true),
  ];
  const toolRows = [
    row('u1', 'user', 'Do it all'),
    row('a1', 'assistant', '', { blocks: [{ type: 'text', text: 'On it.' }, ...calls] }),
    row('r1', 'tool', '', { blocks: results }),
  ];

  it.each(['rose-pine', 'rose-pine-moon', 'rose-pine-dawn'])('label and status for every tool and ending (%s)', async (theme) => {
    const app = await rig.desktop({ workspace: { models: [model], conversations: [notes], theme }, setup: storeRows, data: { 'c-notes': toolRows } });
    const { page } = app;
    const cards = page.locator('.tool-card');
    await until('the cards', async () => (await cards.count()) === 9);
    const seen = await cards.evaluateAll((found) =>
      found.map((card) => [
        card.querySelector('.tool-label')!.textContent,
        card.getAttribute('data-status'),
        card.querySelector('.tool-status')!.getAttribute('aria-label'),
        (card as HTMLDetailsElement).open,
      ]),
    );
    expect(seen).toEqual([
      ['Read src/app.ts', 'done', 'Done', false],
      ['List the project folder', 'done', 'Done', false],
      ['Find files matching **/*.test.ts', 'done', 'Done', false],
      ['Search for TODO', 'declined', 'Declined', false],
      ['Edit db/init.sql', 'done', 'Done', false],
      ['Write notes.md', 'declined', 'Declined', false],
      ['Run npm test', 'failed', 'Failed', false],
      ['deploy', 'stopped', 'Did not run', false],
      ['Run ', 'stopped', 'Did not run', false],
    ]);
    expect(
      await page
        .locator('.tool-card[data-status="declined"] .tool-label')
        .evaluateAll((found) => found.map((label) => getComputedStyle(label).textDecorationLine)),
    ).toEqual(['line-through', 'line-through']);

    // The edit preview: content lines beginning with "--" and "++" are removed and added lines.
    const edit = cards.nth(4);
    await edit.locator('summary').click();
    expect(await edit.locator('.diff-lines > span').evaluateAll((found) => found.map((line) => [line.className, line.textContent]))).toEqual([
      ['diff-removed', '--- old comment\n'],
      ['diff-removed', '-select 1;\n'],
      ['diff-added', '+++counter;\n'],
      ['diff-added', '+select 2;\n'],
    ]);
    expect(await edit.locator('.tool-result').textContent()).toBe('Edited db/init.sql.');
    const write = cards.nth(5);
    await write.locator('summary').click();
    expect(await write.locator('.tool-output').allTextContents()).toEqual(['# Notes\nhello', 'Not run because the user stopped the response.']);
    await cards.nth(6).locator('summary').click();
    await app.screenshot(`tool-cards-${theme}`);
  });

  it('a call shows "Running" while its reply streams and "Did not run" once the reply ended without a result', async () => {
    const {
      page,
      fake,
      calls: sent,
    } = await rig.desktop({ workspace: { models: [model], conversations: [notes] }, setup: (fake) => fake.hold('send_message') });
    await page.locator('#message').fill('Run the tests');
    await page.locator('#message').press('Enter');
    await until('the send', async () => (await sent('send_message')).length === 1);
    await fake((fake) => {
      const base = { conversationId: 'c-notes', model: 'm1', errorMessage: null, inputTokens: null, outputTokens: null };
      const channel = fake.channelOf('send_message');
      channel.send({
        type: 'started',
        userMessage: { ...base, id: 'u1', role: 'user', content: 'Run the tests', model: null, status: 'complete', blocks: null },
        assistantMessage: { ...base, id: 'a1', role: 'assistant', content: '', status: 'streaming', blocks: null },
      });
      channel.send({
        type: 'message',
        message: {
          ...base,
          id: 'a1',
          role: 'assistant',
          content: '',
          status: 'complete',
          blocks: [{ type: 'tool_use', id: 't1', name: 'run_command', input: { command: 'npm test' } }],
        },
      });
    });
    const status = page.locator('.tool-card .tool-status');
    await page.locator('.tool-card[data-status="running"]').waitFor();
    expect(await status.getAttribute('aria-label')).toBe('Running');
    expect(await status.getAttribute('class')).toContain('tool-spin');
    await fake((fake) => {
      const stored = {
        id: 'a1',
        conversationId: 'c-notes',
        role: 'assistant',
        content: '',
        model: 'm1',
        status: 'complete',
        errorMessage: 'Response stopped. You can send a follow-up to continue.',
        inputTokens: null,
        outputTokens: null,
        blocks: [{ type: 'tool_use', id: 't1', name: 'run_command', input: { command: 'npm test' } }],
      };
      fake.state.messages = {
        'c-notes': [{ ...stored, id: 'u1', role: 'user', content: 'Run the tests', model: null, errorMessage: null, blocks: null }, stored],
      };
      fake.release('send_message', stored);
    });
    await page.locator('.tool-card[data-status="stopped"]').waitFor();
    expect(await status.getAttribute('aria-label')).toBe('Did not run');
  });
});

describe('tool cards with outsized or hidden text', () => {
  it('name a command and a path with their hidden characters shown, in the label and its tooltip', async () => {
    const calls = [
      toolUse('t1', 'run_command', { command: 'echo safe\u202E; rm -rf ~' }),
      toolUse('t2', 'read_file', { path: 'docs/\u202Etxt.exe' }),
      toolUse('t3', 'write_file', { path: `a${'\u200B'.repeat(3000)}.md`, content: 'x' }),
    ];
    const app = await open({ rows: [row('u1', 'user', 'Go'), row('a1', 'assistant', '', { blocks: calls })] });
    const labels = app.page.locator('.tool-label');
    await until('the cards', async () => (await labels.count()) === 3);
    const seen = await labels.evaluateAll((found) =>
      found.map((label) => [label.textContent, label.getAttribute('title'), label.querySelectorAll('.hidden-character').length]),
    );
    expect(seen).toEqual([
      ['Run echo safe⟨U+202E⟩; rm -rf ~', 'Run echo safe⟨U+202E⟩; rm -rf ~', 1],
      ['Read docs/⟨U+202E⟩txt.exe', 'Read docs/⟨U+202E⟩txt.exe', 1],
      ['Write a⟨U+200B ×3,000⟩.md', 'Write a⟨U+200B ×3,000⟩.md', 1],
    ]);
    await app.screenshot('tool-cards-hidden-characters');
  });

  it('cost nothing for a closed body and draw megabytes a part at a time when opened', async () => {
    const content = Array.from({ length: 100_000 }, (_, index) => `line ${index + 1}`).join('\n');
    const calls = [
      toolUse('t1', 'write_file', { path: 'big.txt', content }),
      toolUse('t2', 'run_command', { command: `echo ${'y'.repeat(1_000_000)}` }),
      toolUse('t3', 'edit_file', { path: 'big.txt', old_text: content, new_text: 'done' }),
    ];
    const results = [toolResult('t1', 'z'.repeat(2_000_000)), toolResult('t2', content), toolResult('t3', 'Edited big.txt.')];
    const app = await open({
      rows: [row('u1', 'user', 'Write it'), row('a1', 'assistant', '', { blocks: calls }), row('r1', 'tool', '', { blocks: results })],
    });
    const { page } = app;
    const cards = page.locator('.tool-card');
    await until('the cards', async () => (await cards.count()) === 3);
    for (let index = 0; index < 3; index += 1) expect((await drawnSize(cards.nth(index))).characters).toBeLessThan(2_000);
    expect(await cards.locator('.tool-output').count()).toBe(0);

    await cards.nth(0).locator('summary').click();
    const [written, result] = [cards.nth(0).locator('.tool-output').first(), cards.nth(0).locator('.tool-result')];
    await written.getByText('line 1', { exact: true }).waitFor();
    await result.getByText(/^z+$/).first().waitFor();
    expect((await drawnSize(cards.nth(0))).characters).toBeLessThan(100_000);
    await scrollToEnd(written, written.getByText('line 100000', { exact: true }));

    await cards.nth(1).locator('summary').click();
    await cards.nth(1).locator('.tool-result').getByText('line 1', { exact: true }).waitFor();
    await cards.nth(2).locator('summary').click();
    await cards.nth(2).locator('.diff-removed').getByText('-line 1', { exact: true }).waitFor();
    for (let index = 0; index < 3; index += 1) expect((await drawnSize(cards.nth(index))).characters).toBeLessThan(100_000);
    await app.screenshot('tool-cards-outsized');
  });
});
