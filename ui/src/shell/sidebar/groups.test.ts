import { describe, expect, it } from 'vitest';
import type { Conversation, Project } from '../../ipc';
import { sidebarGroups } from './groups';

const projects: Project[] = [
  { id: 'p1', name: 'web', path: '/home/ada/web' },
  { id: 'p2', name: 'api', path: '/home/ada/api' },
];

function conversation(id: string, projectId: string | null, pinned = false): Conversation {
  return { id, title: `Chat ${id}`, createdAt: '', updatedAt: '', projectId, pinned };
}

// Newest first, as the snapshot orders them.
const all = [
  conversation('a', 'p2'),
  conversation('b', null),
  conversation('c', 'p1', true),
  conversation('d', 'p1'),
  conversation('e', null, true),
  conversation('f', 'p1'),
];

type Shape = [string, string[]][];
const shape = (list: ReturnType<typeof sidebarGroups>): Shape => list.groups.map((group) => [group.label, group.conversations.map((item) => item.id)]);

describe('sidebar groups', () => {
  it.each<[string, Conversation[], Project[], string, string[] | null, boolean, Shape]>([
    ['nothing at all', [], [], '', null, false, []],
    [
      'projects without chats',
      [],
      projects,
      '',
      null,
      true,
      [
        ['web', []],
        ['api', []],
      ],
    ],
    [
      'pinned first, then projects in their order, then the others',
      all,
      projects,
      '',
      null,
      true,
      [
        ['Pinned', ['c', 'e']],
        ['web', ['d', 'f']],
        ['api', ['a']],
        ['Other chats', ['b']],
      ],
    ],
    [
      'a search keeps only matches, in store order',
      all,
      projects,
      ' chat ',
      ['f', 'b', 'd'],
      true,
      [
        ['web', ['d', 'f']],
        ['Other chats', ['b']],
      ],
    ],
    ['a search with no match', all, projects, 'zzz', [], false, []],
    ['a search still running shows nothing yet', all, projects, 'chat', null, false, []],
    [
      'a blank search shows everything',
      all,
      [],
      '   ',
      ['a'],
      true,
      [
        ['Pinned', ['c', 'e']],
        ['Other chats', ['a', 'b', 'd', 'f']],
      ],
    ],
  ])('%s', (_name, conversations, projectList, text, results, shown, expected) => {
    const list = sidebarGroups(conversations, projectList, text, results);
    expect(list.shown).toBe(shown);
    if (shown) expect(shape(list)).toEqual(expected);
  });

  it('keys the lists by pinned, project id and unassigned', () => {
    expect(sidebarGroups(all, projects, '', null).groups.map((group) => group.key)).toEqual(['pinned', 'p1', 'p2', 'unassigned']);
  });
});
