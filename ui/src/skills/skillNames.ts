// Skill names as the backend accepts them: 1 to 64 characters of a-z, 0-9 and "-".

const maxNameLength = 64;

// The typed text as a name: lower case, other characters as single dashes. A trailing dash stays
// so a name can be typed one word at a time.
export function slugifySkillName(text: string): string {
  return text
    .toLowerCase()
    .replace(/[^a-z0-9-]+/g, '-')
    .replace(/-{2,}/g, '-')
    .replace(/^-/, '')
    .slice(0, maxNameLength);
}

// A name proposed from the first three words of the instructions' first non-blank line.
export function skillNameFromInstructions(text: string): string {
  const line = text.split(/\r\n|\r|\n/).find((candidate) => candidate.trim() !== '') ?? '';
  const words = line
    .replace(/^[#>*\-\s]+/, '')
    .split(/\s+/)
    .filter((word) => word !== '')
    .slice(0, 3)
    .join(' ');
  return slugifySkillName(words).replace(/-$/, '');
}

// The first line of a text, for one-line summaries.
export function firstLine(text: string): string {
  return text.trimStart().split(/\r\n|\r|\n/, 1)[0] ?? '';
}

// "1 skill", "2 skills".
export function skillCount(count: number): string {
  return `${count} ${count === 1 ? 'skill' : 'skills'}`;
}
