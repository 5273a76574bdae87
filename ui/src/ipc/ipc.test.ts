// Each wrapper sends one command with exactly its argument object; absent optionals go as null.
import { beforeAll, describe, expect, it } from 'vitest';
import type { Fake } from '../../tests/support/fake';
import { installDesktop, settle } from '../../tests/support/desktop';

let fake: Fake;
let ipc: typeof import('./index');

beforeAll(async () => {
  fake = installDesktop();
  ipc = await import('./index');
});

const rule = { projectId: 'p1', projectName: 'web', tool: 'command', pattern: 'npm test' };
const skill = { id: null, name: 'verify', description: '', instructions: 'Run the tests.' };
const pr = { title: 'Fix', body: '', base: null };

type Case = [string, () => Promise<unknown>, string, Record<string, unknown>];
const cases = (): Case[] => [
  ['workspaceApi.snapshot', () => ipc.workspaceApi.snapshot(), 'workspace_snapshot', {}],
  ['workspaceApi.searchConversations', () => ipc.workspaceApi.searchConversations('abc'), 'search_conversations', { query: 'abc' }],
  ['workspaceApi.createConversation()', () => ipc.workspaceApi.createConversation(), 'create_conversation', { projectId: null }],
  ['workspaceApi.createConversation(p1)', () => ipc.workspaceApi.createConversation('p1'), 'create_conversation', { projectId: 'p1' }],
  ['workspaceApi.addProject', () => ipc.workspaceApi.addProject(), 'add_project', {}],
  ['workspaceApi.moveConversation(null)', () => ipc.workspaceApi.moveConversation('c1', null), 'move_conversation', { id: 'c1', projectId: null }],
  ['workspaceApi.renameConversation', () => ipc.workspaceApi.renameConversation('c1', ' Notes '), 'rename_conversation', { id: 'c1', title: ' Notes ' }],
  ['workspaceApi.setPinned', () => ipc.workspaceApi.setPinned('c1', true), 'set_conversation_pinned', { id: 'c1', pinned: true }],
  ['workspaceApi.deleteConversation', () => ipc.workspaceApi.deleteConversation('c1'), 'delete_conversation', { id: 'c1' }],
  ['workspaceApi.setTheme', () => ipc.workspaceApi.setTheme('rose-pine-dawn'), 'set_theme', { theme: 'rose-pine-dawn' }],
  ['skillsApi.list', () => ipc.skillsApi.list(), 'list_skills', {}],
  ['skillsApi.save', () => ipc.skillsApi.save(skill), 'save_skill', { skill }],
  ['skillsApi.setAlwaysOn', () => ipc.skillsApi.setAlwaysOn('s1', false), 'set_skill_always_on', { id: 's1', alwaysOn: false }],
  ['skillsApi.remove', () => ipc.skillsApi.remove('s1'), 'delete_skill', { id: 's1' }],
  ['skillsApi.sources', () => ipc.skillsApi.sources(), 'skill_sources', {}],
  ['skillsApi.scan', () => ipc.skillsApi.scan('claude'), 'scan_skills', { source: 'claude' }],
  ['skillsApi.parseText', () => ipc.skillsApi.parseText('---\nname: x\n---\nDo it'), 'parse_skill_text', { text: '---\nname: x\n---\nDo it' }],
  ['skillsApi.importMany', () => ipc.skillsApi.importMany([skill]), 'import_skills', { skills: [skill] }],
  ['projectApi.choose', () => ipc.projectApi.choose(), 'choose_project', {}],
  [
    'projectApi.create',
    () => ipc.projectApi.create('p1', 'src', 'a.ts', 'file'),
    'create_project_entry',
    { projectId: 'p1', directory: 'src', name: 'a.ts', kind: 'file' },
  ],
  ['projectApi.list', () => ipc.projectApi.list('p1', ''), 'list_project_directory', { projectId: 'p1', path: '' }],
  ['projectApi.read', () => ipc.projectApi.read('p1', 'a.ts'), 'read_project_file', { projectId: 'p1', path: 'a.ts' }],
  [
    'projectApi.save',
    () => ipc.projectApi.save('p1', 'a.ts', 'x', 'ab12'),
    'save_project_file',
    { projectId: 'p1', path: 'a.ts', content: 'x', revision: 'ab12' },
  ],
  ['terminalApi.shells', () => ipc.terminalApi.shells(), 'terminal_shells', {}],
  ['terminalApi.write', () => ipc.terminalApi.write('t1', 'ls\r'), 'terminal_write', { id: 't1', data: 'ls\r' }],
  ['terminalApi.resize', () => ipc.terminalApi.resize('t1', 80, 24), 'terminal_resize', { id: 't1', cols: 80, rows: 24 }],
  ['terminalApi.close', () => ipc.terminalApi.close('t1'), 'terminal_close', { id: 't1' }],
  ['terminalApi.closeAll', () => ipc.terminalApi.closeAll(), 'terminal_close_all', {}],
  ['chatApi.models', () => ipc.chatApi.models(), 'list_models', {}],
  ['chatApi.messages', () => ipc.chatApi.messages('c1'), 'list_messages', { conversationId: 'c1' }],
  ['chatApi.cancel', () => ipc.chatApi.cancel('c1'), 'cancel_response', { conversationId: 'c1' }],
  ['chatApi.cancelAll', () => ipc.chatApi.cancelAll(), 'cancel_all_responses', {}],
  ['chatApi.answerPermission', () => ipc.chatApi.answerPermission('r1', 'allowAlways'), 'answer_permission', { id: 'r1', decision: 'allowAlways' }],
  ['chatApi.permissionRules', () => ipc.chatApi.permissionRules(), 'list_permission_rules', {}],
  ['chatApi.deletePermissionRule', () => ipc.chatApi.deletePermissionRule(rule), 'delete_permission_rule', { rule }],
  ['gitApi.snapshot', () => ipc.gitApi.snapshot('p1'), 'git_snapshot', { projectId: 'p1' }],
  ['gitApi.diff', () => ipc.gitApi.diff('p1', 'a.ts', 'staged'), 'git_diff', { projectId: 'p1', path: 'a.ts', side: 'staged' }],
  ['gitApi.run', () => ipc.gitApi.run('p1', { kind: 'stage', paths: [] }), 'git_run', { projectId: 'p1', action: { kind: 'stage', paths: [] } }],
  ['gitApi.pullRequest', () => ipc.gitApi.pullRequest('p1', pr), 'git_pull_request', { projectId: 'p1', request: pr }],
];

describe('command wrappers', () => {
  it.each(cases().map((row, index) => [row[0], index] as const))('%s sends its exact arguments', async (_name, index) => {
    const [, call, cmd, args] = cases()[index]!;
    fake.answer(cmd, null);
    await call();
    expect(fake.last(cmd)).toMatchObject({ cmd });
    expect(fake.last(cmd)!.args).toStrictEqual(args);
  });

  it.each([
    [
      'terminalApi.open',
      'terminal_open',
      { shell: 'gitBash', projectId: null, cols: 80, rows: 24 },
      () => (handler: (m: unknown) => void) => ipc.terminalApi.open('gitBash', null, 80, 24, handler),
    ],
    [
      'chatApi.send',
      'send_message',
      { conversationId: 'c1', text: ' hi ', model: 'm1' },
      () => (handler: (m: unknown) => void) => ipc.chatApi.send('c1', ' hi ', 'm1', handler),
    ],
  ] as const)('%s sends a new channel per call, whose messages reach only that call', async (_name, cmd, args, open) => {
    const seen: unknown[][] = [[], []];
    fake.hold(cmd);
    const first = open()((message) => seen[0]!.push(message));
    const second = open()((message) => seen[1]!.push(message));
    await settle();
    const [a, b] = fake
      .named(cmd)
      .slice(-2)
      .map((call) => call.args);
    expect(a).toStrictEqual({ ...args, onEvent: { $channel: expect.any(Number) } });
    const channelA = (a!.onEvent as { $channel: number }).$channel;
    const channelB = (b!.onEvent as { $channel: number }).$channel;
    expect(channelA).not.toBe(channelB);
    fake.release(cmd, { id: 'x' });
    fake.release(cmd, { id: 'y' });
    await Promise.all([first, second]);
    // Delivered after the command answered, and out of order: held until the gap is filled.
    fake.channel(channelA).send('second', 1);
    fake.channel(channelA).send('first', 0);
    fake.channel(channelB).send('other', 0);
    expect(seen).toEqual([['first', 'second'], ['other']]);
    fake.hold(cmd, false);
  });
});

describe('errorText', () => {
  it.each([
    ['a string, unchanged', 'Choose a supported Rosé Pine theme.', 'Choose a supported Rosé Pine theme.'],
    ['an error, its message', new Error('The desktop app is not running.'), 'The desktop app is not running.'],
    ['a number, the fallback', 42, 'Something went wrong. Please try again.'],
    ['null, the fallback', null, 'Something went wrong. Please try again.'],
    ['an object, the fallback', { message: 'not an error' }, 'Something went wrong. Please try again.'],
  ])('%s', (_name, reason, text) => {
    expect(ipc.errorText(reason, ipc.fallbackText.workspace)).toBe(text);
  });

  it('a rejection from the backend reaches the caller unchanged', async () => {
    fake.reject('set_theme', 'Choose a supported Rosé Pine theme.');
    const reason = await ipc.workspaceApi.setTheme('x').catch((error: unknown) => error);
    expect(ipc.errorText(reason, ipc.fallbackText.git)).toBe('Choose a supported Rosé Pine theme.');
  });
});
