import { describe, expect, it } from 'vitest';
import { editPreview, labelLimit, shownLabel, toolLabel, toolStatus, type ToolUse } from './toolLabels';

const call = (name: string, input: unknown): ToolUse => ({ type: 'tool_use', id: 't1', name, input });

describe('tool labels', () => {
  it.each([
    ['read_file', { path: 'src/a.ts' }, 'Read src/a.ts', 'FileText'],
    ['list_files', { path: 'src' }, 'List src', 'FolderOpen'],
    ['list_files', { path: '' }, 'List the project folder', 'FolderOpen'],
    ['list_files', {}, 'List the project folder', 'FolderOpen'],
    ['find_files', { pattern: '**/*.ts' }, 'Find files matching **/*.ts', 'Search'],
    ['search_files', { pattern: 'TODO' }, 'Search for TODO', 'Search'],
    ['edit_file', { path: 'a.ts' }, 'Edit a.ts', 'FilePen'],
    ['write_file', { path: 'b.ts' }, 'Write b.ts', 'FilePlus'],
    ['run_command', { command: 'npm test' }, 'Run npm test', 'SquareTerminal'],
    ['run_command', { command: 42 }, 'Run ', 'SquareTerminal'],
    ['read_file', 'not an object', 'Read ', 'FileText'],
    ['read_file', null, 'Read ', 'FileText'],
    ['deploy', { path: 'x' }, 'deploy', 'Wrench'],
    ['toString', {}, 'toString', 'Wrench'],
  ])('%s %j', (name, input, label, icon) => {
    const found = toolLabel(call(name, input));
    expect(found.label).toBe(label);
    expect((found.icon as { displayName?: string }).displayName).toBe(icon);
  });
});

describe('tool status', () => {
  const result = (content: string, is_error: boolean) => ({ type: 'tool_result' as const, tool_use_id: 't1', content, is_error });
  it.each([
    ['a result without error', result('ok', false), false, 'done'],
    ['a declined call', result('The user declined this command.', true), true, 'declined'],
    ['a call not run', result('Not run because the user stopped the response.', true), false, 'declined'],
    ['any other error', result('The command could not start', true), false, 'failed'],
    ['no result in the streaming row', undefined, true, 'running'],
    ['no result in any other row', undefined, false, 'stopped'],
  ])('%s', (_name, found, active, status) => {
    expect(toolStatus(found, active)).toBe(status);
  });
});

describe('edit preview', () => {
  it('removes the old lines and adds the new ones', () => {
    expect(editPreview({ old_text: 'a\nb', new_text: 'c' })).toBe('-a\n-b\n+c');
  });
  it('shows a single "-" line when the old text is absent', () => {
    expect(editPreview({ new_text: 'x\ny' })).toBe('-\n+x\n+y');
  });
});

describe('shown label', () => {
  it.each([
    ['a label of the limit as it is', 'x'.repeat(labelLimit), 'x'.repeat(labelLimit)],
    ['a longer one cut, with an ellipsis', `Run ${'y'.repeat(2 * labelLimit)}`, `Run ${'y'.repeat(labelLimit - 4)}…`],
    ['a run of a hidden character counted by its name', `Write a${'\u200B'.repeat(3000)}.md`, `Write a${'\u200B'.repeat(3000)}.md`],
    ['a run cut before, never inside', `${'x'.repeat(labelLimit - 5)}${'\u200B'.repeat(3000)}`, `${'x'.repeat(labelLimit - 5)}…`],
  ])('%s', (_name, label, shown) => {
    expect(shownLabel(label)).toBe(shown);
  });
});
