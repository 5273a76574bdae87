import { ViewPlaceholder } from '../shell/ViewPlaceholder';

export function SkillsPanel() {
  return <ViewPlaceholder text="Opening skills…" />;
}
