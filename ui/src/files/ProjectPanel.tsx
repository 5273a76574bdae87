import { ViewPlaceholder } from '../shell/ViewPlaceholder';

export function ProjectPanel() {
  return <ViewPlaceholder text="Opening project files…" />;
}
