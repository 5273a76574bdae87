import { describe, expect, it } from 'vitest';
import type { Skill } from '../ipc';
import { skillDraft, skillQuery, skillSuggestions } from './skillQuery';

const skill = (name: string): Skill => ({ id: name, name, description: '', instructions: '', alwaysOn: false, updatedAt: '' });
const skills = ['fix-the-tests', 'fix-types', 'plain-english', 'release-2'].map(skill);
const names = (draft: string) => skillSuggestions(draft, skills).map((found) => found.name);

describe('skill suggestions', () => {
  it.each([
    ['"/" alone, every skill', '/', ['fix-the-tests', 'fix-types', 'plain-english', 'release-2']],
    ['two shared letters, both skills', '/fi', ['fix-the-tests', 'fix-types']],
    ['a digit and a hyphen', '/release-2', ['release-2']],
    ['upper-case letters, none', '/FI', []],
    ['the name followed by a space and text, none', '/fix-types now', []],
    ['a slash later in the text, none', 'see /fi', []],
    ['a line break, none', '/fi\n', []],
    ['no match, none', '/zz', []],
    ['an empty draft, none', '', []],
  ])('%s', (_name, draft, expected) => {
    expect(names(draft)).toEqual(expected);
  });

  it('reads the query and makes the chosen draft', () => {
    expect([skillQuery('/'), skillQuery('/a-1'), skillQuery('/a b')]).toEqual(['', 'a-1', null]);
    expect(skillDraft(skill('fix-the-tests'))).toBe('/fix-the-tests ');
    expect(skillQuery(skillDraft(skill('fix-the-tests')))).toBeNull();
  });
});
