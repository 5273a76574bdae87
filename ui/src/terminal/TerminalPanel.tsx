import { ViewPlaceholder } from '../shell/ViewPlaceholder';

export function TerminalPanel({ visible: _visible }: { visible: boolean }) {
  return <ViewPlaceholder text="Opening terminal…" />;
}
