// A conversation in the real window against the real backend and the fake model gateway: a
// streamed reply with a highlighted code block, a command the model asks to run, allowed and run,
// a reply stopped by the user, and a skill made in the skills view and used with "/name".
import path from 'node:path';
import { afterAll, expect, it } from 'vitest';
import { By, Key, type Session } from './support/driver';
import { artifactDir, removeTempFolders, tempFolder, waitFor } from './support/program';
import { startProjectChat } from './support/projectChat';

afterAll(removeTempFolders);

const shot = (session: Session, name: string) => session.screenshot(path.join(artifactDir, `conversation-${name}.png`));

// The code block of the last assistant row once highlighted: its text and its token colours.
const highlightedCode = (session: Session) =>
  session.page(async () => {
    const rows = document.querySelectorAll('[aria-label="Assistant response"]');
    const block = rows[rows.length - 1]?.querySelector('.highlighted-code');
    if (!block) return null;
    const spans = [...block.querySelectorAll<HTMLElement>('span[style]')];
    return {
      text: block.textContent ?? '',
      colours: [...new Set(spans.map((span) => span.style.color).filter(Boolean))].length,
      keyword: spans.find((span) => span.textContent === 'export')?.style.color ?? '',
    };
  });

const systemText = (body: any) => JSON.stringify(body?.system ?? '');

it('streams replies, runs an allowed command, stops a reply and uses a skill', async () => {
  const home = tempFolder();
  const project = tempFolder('lumavell-chat-project-');
  const started = await startProjectChat(home, project);
  const { gateway, session } = started;
  let { message } = started;
  try {
    // A reply with a code block, streamed piece by piece; highlighted once it is complete.
    await gateway.text(
      [
        'Here is the helper:\n\n',
        '```ts\n',
        'export function add(a: number, b: number): number {\n',
        '  return a + b;\n',
        '}\n',
        '```\n\n',
        'It adds two numbers.',
      ],
      { delayMs: 250 },
    );
    await message.sendKeys('Write an add function in TypeScript');
    await message.sendKeys(Key.ENTER);
    await session.button('Stop response');
    await session.text('Responding…');
    await session.text('Here is the helper:');
    await shot(session, 'streaming');
    await session.text('It adds two numbers.');
    await session.button('Send message');
    const code = await waitFor('the highlighted code', () => highlightedCode(session));
    expect(code.text).toContain('return a + b;');
    expect(code.colours).toBeGreaterThanOrEqual(3);
    expect(code.keyword).not.toBe('');
    await shot(session, 'code');

    // The model asks to run a command; allowed, it runs, and the model's last text streams.
    const command = "printf 'tests passed: %d\\n' 3";
    await gateway.tools([{ name: 'run_command', input: { command } }], 'Running the tests.');
    await gateway.text(['The tests ', 'passed: ', '3 of 3.'], { delayMs: 200 });
    await waitFor('the composer', () => message.isEnabled());
    await message.sendKeys('Run the tests');
    await message.sendKeys(Key.ENTER);
    const card = await session.labelled('Run a command', 'alertdialog');
    expect(await card.getText()).toContain(command);
    await shot(session, 'permission');
    await (await card.findElement(By.xpath(".//button[normalize-space(.)='Allow']"))).click();
    await session.gone(By.xpath("//*[@role='alertdialog']"));

    const tool = await (await session.text(`Run ${command}`)).findElement(By.xpath('./ancestor::details'));
    await session.driver.wait(
      async () => (await tool.findElements(By.xpath(".//*[@role='img'][@aria-label='Done']"))).length > 0,
      30000,
      'the tool card to end "Done"',
    );
    await (await tool.findElement(By.css('summary'))).click();
    await session.driver.wait(async () => (await tool.getText()).includes('tests passed: 3'), 15000, 'the command output in the tool card');
    await session.text('The tests passed: 3 of 3.');
    await shot(session, 'command');

    const afterCommand = await gateway.replies();
    expect(afterCommand).toHaveLength(3);
    expect(JSON.stringify(afterCommand[2]!.body.messages)).toContain('tests passed: 3');

    // A reply that stalls until the user stops it.
    await gateway.text(['Let me think about this for a long while'], { stall: true });
    await waitFor('the composer', () => message.isEnabled());
    await message.sendKeys('Explain everything');
    await message.sendKeys(Key.ENTER);
    await session.text('Let me think about this for a long while');
    await (await session.button('Stop response')).click();
    await session.text('Response stopped. You can send a follow-up to continue.');
    await waitFor('the gateway to see the client leave', async () => (await gateway.replies())[3]?.client_gone);
    await session.button('Send message');
    await shot(session, 'stopped');

    // A skill written in the skills view, then used once with "/name".
    const instructions = 'Answer every question as a haiku.';
    await (await session.button('Skills')).click();
    await (await session.button('New skill')).click();
    await session.dialog('New skill');
    await (await session.field('Instructions')).sendKeys(instructions);
    const skillName = await session.field('Name');
    await skillName.sendKeys(Key.chord(Key.CONTROL, 'a'));
    await skillName.sendKeys('haiku');
    await (await session.button('Save skill')).click();
    await session.text('Saved /haiku.');
    await session.gone(By.xpath("//*[@role='dialog']"));
    await session.text('/haiku');
    await shot(session, 'skill');

    await (await session.button('Chat')).click();
    await gateway.text(['Grey clouds ', 'drift past.']);
    message = await session.field('Message');
    await waitFor('the composer', () => message.isEnabled());
    await message.sendKeys('/hai');
    const suggestions = await session.labelled('Matching skills. Press Tab to use the first.');
    expect(await suggestions.getText()).toContain('/haiku');
    await message.sendKeys(Key.TAB);
    await waitFor('the completed skill name', async () => (await message.getAttribute('value')) === '/haiku ');
    await message.sendKeys('what is the weather like?');
    await message.sendKeys(Key.ENTER);
    await session.text('Grey clouds drift past.');
    await shot(session, 'skill-used');

    const replies = await gateway.replies();
    expect(replies).toHaveLength(5);
    expect(systemText(replies[4]!.body)).toContain(instructions);
    for (const earlier of replies.slice(0, 4)) expect(systemText(earlier.body)).not.toContain(instructions);
    expect(JSON.stringify(replies[4]!.body.messages)).toContain('/haiku what is the weather like?');
  } finally {
    await session.stop();
    await gateway.stop();
  }
});
