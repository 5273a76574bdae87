// "/" at the start of the composer suggests skills by name.
import type { Skill } from '../ipc';

export const shownSuggestions = 6;

// The text after the slash when the whole draft is "/" and a (possibly empty) skill name prefix.
export function skillQuery(draft: string): string | null {
  const match = /^\/([a-z0-9-]*)$/.exec(draft);
  return match ? match[1]! : null;
}

// Every skill whose name starts with the query, in the list's order.
export function skillSuggestions(draft: string, skills: readonly Skill[]): Skill[] {
  const query = skillQuery(draft);
  if (query === null) return [];
  return skills.filter((skill) => skill.name.startsWith(query));
}

// The draft after choosing a skill.
export const skillDraft = (skill: Skill) => `/${skill.name} `;
