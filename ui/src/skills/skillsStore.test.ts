import { readFileSync } from 'node:fs';
import vm from 'node:vm';
import { beforeAll, beforeEach, describe, expect, it } from 'vitest';
import type { Skill } from '../ipc';
import type { Fake } from '../../tests/support/fake';
import { installDesktop, settle } from '../../tests/support/desktop';

let fake: Fake;
let skillsStore: typeof import('./skillsStore').skillsStore;
let initial: ReturnType<typeof skillsStore.getState>;

const skill = (name: string, instructions = `Do ${name}.`, alwaysOn = false): Skill => ({
  id: `id-${name}`,
  name,
  description: '',
  instructions,
  alwaysOn,
  updatedAt: '2026-12-01T10:00:00.000Z',
});

// The fake backend's in-memory skills, as the page tests use them.
function installWorkspace(state: Record<string, unknown>) {
  const global = globalThis as unknown as { __installFakeWorkspace: (fake: Fake, initial: unknown) => void };
  global.__installFakeWorkspace(fake, state);
}

beforeAll(async () => {
  fake = installDesktop();
  vm.runInThisContext(readFileSync(new URL('../../tests/support/fake-workspace.js', import.meta.url), 'utf8'));
  ({ skillsStore } = await import('./skillsStore'));
  initial = skillsStore.getState();
});

beforeEach(() => {
  skillsStore.setState(initial, true);
  installWorkspace({ skills: [skill('zeta'), skill('alpha')] });
  fake.calls.length = 0;
});

const names = () => skillsStore.getState().skills.map((item) => item.name);

describe('loading', () => {
  it('lists the skills in the backend order', async () => {
    const loading = skillsStore.getState().load();
    expect(skillsStore.getState().loading).toBe(true);
    await loading;
    expect([names(), skillsStore.getState().loading]).toEqual([['alpha', 'zeta'], false]);
  });

  it('keeps the list and shows the text when listing fails', async () => {
    await skillsStore.getState().load();
    fake.reject('list_skills', 'The local database could not complete this operation. Please retry.');
    await skillsStore.getState().load();
    expect([names(), skillsStore.getState().error]).toEqual([['alpha', 'zeta'], 'The local database could not complete this operation. Please retry.']);
  });
});

describe('a skills change', () => {
  it('sends its command, then reloads the list', async () => {
    const saved = await skillsStore.getState().save({ id: null, name: 'beta', description: '', instructions: 'Be brief.' });
    expect(saved).toBe(true);
    expect(fake.commands()).toEqual(['save_skill', 'list_skills']);
    expect(fake.calls[0]!.args).toEqual({ skill: { id: null, name: 'beta', description: '', instructions: 'Be brief.' } });
    expect(names()).toEqual(['alpha', 'beta', 'zeta']);
    expect(skillsStore.getState().busy).toBe(false);
  });

  it.each([
    [
      'a taken name',
      () => skillsStore.getState().save({ id: null, name: 'alpha', description: '', instructions: 'x' }),
      'You already have a skill named alpha. Pick another name.',
    ],
    ['a skill deleted meanwhile', () => skillsStore.getState().remove('gone'), 'This skill no longer exists.'],
    [
      'a repeated import',
      () =>
        skillsStore.getState().importMany([
          { id: null, name: 'new', description: '', instructions: 'a' },
          { id: null, name: 'new', description: '', instructions: 'b' },
        ]),
      'You already have a skill named new. Rename it before importing.',
    ],
  ])('answers false with the backend text for %s', async (_name, run, text) => {
    await skillsStore.getState().load();
    fake.calls.length = 0;
    expect(await run()).toBe(false);
    const state = skillsStore.getState();
    expect([state.error, state.busy, names()]).toEqual([text, false, ['alpha', 'zeta']]);
    expect(fake.commands()).not.toContain('list_skills');
  });

  it('refuses an always-on switch past the budget and keeps the switch off', async () => {
    installWorkspace({ skills: [skill('big', 'x'.repeat(59_990), true), skill('small', 'y'.repeat(11))] });
    await skillsStore.getState().load();
    expect(await skillsStore.getState().setAlwaysOn('id-small', true)).toBe(false);
    expect(skillsStore.getState().error).toBe('Your always-on skills are too long to send with every message. Turn one off or shorten it.');
    expect(skillsStore.getState().skills.map((item) => item.alwaysOn)).toEqual([true, false]);
    expect(await skillsStore.getState().setAlwaysOn('id-big', false)).toBe(true);
    expect(skillsStore.getState().error).toBeNull();
  });

  it('shows the fallback text for a rejection that is not a text', async () => {
    fake.reject('delete_skill', 503);
    expect(await skillsStore.getState().remove('id-alpha')).toBe(false);
    expect(skillsStore.getState().error).toBe('Something went wrong. Please try again.');
  });

  it('drops a second change while one runs', async () => {
    fake.hold('set_skill_always_on');
    const first = skillsStore.getState().setAlwaysOn('id-alpha', true);
    await settle();
    expect(skillsStore.getState().busy).toBe(true);
    expect(await skillsStore.getState().remove('id-zeta')).toBe(false);
    fake.hold('set_skill_always_on', false);
    fake.release('set_skill_always_on', null);
    expect(await first).toBe(true);
    expect(fake.commands()).toEqual(['set_skill_always_on', 'list_skills']);
  });
});

describe('import sources and scans', () => {
  const files = {
    '/home/ada/.claude/skills/review/SKILL.md': '---\nname: Review Code\ndescription: "Reads a diff"\n---\nRead the diff first.',
    '/home/ada/.claude/skills/alpha/SKILL.md': 'Clashes with a stored name.',
    '/home/ada/.codex/skills/SKILL.md': null,
  };

  it('lists the found sources, and none without a message when that fails', async () => {
    installWorkspace({ skills: [skill('alpha')], skillFiles: files });
    await skillsStore.getState().loadSources();
    expect(skillsStore.getState().sources).toEqual([
      { id: 'claude', label: 'Claude Code', count: 2 },
      { id: 'codex', label: 'Codex', count: 1 },
    ]);
    fake.reject('skill_sources', 'boom');
    await skillsStore.getState().loadSources();
    expect([skillsStore.getState().sources, skillsStore.getState().error]).toEqual([[], null]);
  });

  it('answers the scanned drafts with their problems', async () => {
    installWorkspace({ skills: [skill('alpha')], skillFiles: files });
    const scanned = await skillsStore.getState().scan('claude');
    expect(scanned).toEqual([
      {
        draft: { id: null, name: 'alpha', description: '', instructions: 'Clashes with a stored name.' },
        source: '/home/ada/.claude/skills/alpha/SKILL.md',
        problem: 'You already have a skill with this name.',
      },
      {
        draft: { id: null, name: 'review-code', description: 'Reads a diff', instructions: 'Read the diff first.' },
        source: '/home/ada/.claude/skills/review/SKILL.md',
        problem: null,
      },
    ]);
    expect((await skillsStore.getState().scan('codex'))?.[0]?.problem).toBe('Could not read this file, or it is larger than 64 KB.');
  });

  it.each([
    ['a closed folder dialog', { pickedSkillFolder: null }, 'folder', null],
    ['a folder that is not local', { pickedSkillFolder: 'smb://share/skills' }, 'folder', 'Choose a local folder.'],
    ['a closed file dialog', { pickedSkillFiles: null }, 'files', null],
    ['an unknown source', {}, 'elsewhere', 'Choose where to import skills from.'],
  ])('answers null for %s', async (_name, state, source, error) => {
    installWorkspace(state);
    skillsStore.setState({ error: 'an older failure' });
    expect(await skillsStore.getState().scan(source)).toBeNull();
    expect(skillsStore.getState().error).toBe(error);
  });
});
