import { describe, expect, it } from 'vitest';
import { firstLine, skillCount, skillNameFromInstructions, slugifySkillName } from './skillNames';

describe('slugifySkillName', () => {
  it.each([
    ['My Skill!', 'my-skill-'],
    ['--a', 'a'],
    ['verify-work', 'verify-work'],
    ['Review  PR #12', 'review-pr-12'],
    ['a__b--c', 'a-b-c'],
    ['-', ''],
    ['', ''],
    ['Ünïcode naïve', 'n-code-na-ve'],
    ['x'.repeat(70), 'x'.repeat(64)],
    [`${'ab '.repeat(21)}c`, `${'ab-'.repeat(21)}c`],
    [`${'a'.repeat(63)} tail`, `${'a'.repeat(63)}-`],
  ])('%j becomes %j', (text, name) => {
    expect(slugifySkillName(text)).toBe(name);
  });
});

describe('skillNameFromInstructions', () => {
  it.each([
    ['Fix the Tests, then commit', 'fix-the-tests'],
    ['## Review PR #12', 'review-pr-12'],
    ['- * Check', 'check'],
    ['\n   \n> Quote this line please', 'quote-this-line'],
    ['\r\n\r\nWindows line ends\r\nsecond', 'windows-line-ends'],
    ['One', 'one'],
    ['Ship it!', 'ship-it'],
    ['#', ''],
    ['   ', ''],
    ['', ''],
    [`${'word'.repeat(20)} more`, 'word'.repeat(16)],
    [`${'a'.repeat(63)} b c`, 'a'.repeat(63)],
  ])('%j proposes %j', (text, name) => {
    expect(skillNameFromInstructions(text)).toBe(name);
  });
});

describe('summaries', () => {
  it.each([
    ['Run the tests.\nThen report.', 'Run the tests.'],
    ['\n  Indented first\nnext', 'Indented first'],
    ['', ''],
  ])('the first line of %j is %j', (text, line) => {
    expect(firstLine(text)).toBe(line);
  });

  it.each([
    [0, '0 skills'],
    [1, '1 skill'],
    [2, '2 skills'],
  ])('%i reads %j', (count, text) => {
    expect(skillCount(count)).toBe(text);
  });
});
