import { describe, expect, it } from 'vitest';
import type { GitFileChange } from '../ipc';
import { discardDescription, shownProject } from './gitText';

const projects = [
  { id: 'web', name: 'web', path: '/src/web' },
  { id: 'api', name: 'api', path: '/src/api' },
];

describe('the shown project', () => {
  it.each<[string, (string | null)[], string | null]>([
    ['the one chosen in the view', ['api', 'web', 'web'], 'api'],
    ["the active conversation's when none is chosen", [null, 'api', 'web'], 'api'],
    ["the files view's after that", [null, null, 'api'], 'api'],
    ['the next when one is no longer saved', ['gone', null, 'api'], 'api'],
    ['the first saved project otherwise', [null, null, null], 'web'],
  ])('is %s', (_name, candidates, shown) => {
    expect(shownProject(projects, candidates)?.id ?? null).toBe(shown);
  });

  it('is none without saved projects', () => {
    expect(shownProject([], ['web', null, null])).toBe(null);
  });
});

describe('the discard description', () => {
  const change = (unstaged: string, staged: string | null = null): GitFileChange => ({ path: 'x', staged, unstaged });
  it.each<[string, GitFileChange[], string]>([
    ['tracked files', [change('modified'), change('deleted')], "Tracked files go back to their last staged or committed version. This can't be undone."],
    ['untracked files', [change('untracked')], "Untracked files are deleted. This can't be undone."],
    [
      'a file that is also staged',
      [change('modified', 'added')],
      "Tracked files go back to their last staged or committed version. Staged changes stay. This can't be undone.",
    ],
  ])('names what happens to %s', (_name, changes, text) => {
    expect(discardDescription(changes)).toBe(text);
  });
});
