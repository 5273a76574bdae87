import { invoke } from '../platform';
import type { ScannedSkill, Skill, SkillInput, SkillSource } from './records';

export const skillsApi = {
  list: () => invoke<Skill[]>('list_skills'),
  save: (skill: SkillInput) => invoke<Skill>('save_skill', { skill }),
  setAlwaysOn: (id: string, alwaysOn: boolean) => invoke<null>('set_skill_always_on', { id, alwaysOn }),
  remove: (id: string) => invoke<null>('delete_skill', { id }),
  sources: () => invoke<SkillSource[]>('skill_sources'),
  scan: (source: string) => invoke<ScannedSkill[] | null>('scan_skills', { source }),
  parseText: (text: string) => invoke<SkillInput>('parse_skill_text', { text }),
  importMany: (skills: SkillInput[]) => invoke<number | null>('import_skills', { skills }),
};
