import { ViewPlaceholder } from '../shell/ViewPlaceholder';

export function GitPanel() {
  return <ViewPlaceholder text="Opening Git…" />;
}
