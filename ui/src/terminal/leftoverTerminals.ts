// Terminals a page loaded before this one left running; none of them belongs to a tab here.
import { terminalApi } from '../ipc';

// Ends every backend terminal; a failure is ignored.
export async function closeLeftoverTerminals(): Promise<void> {
  await terminalApi.closeAll().catch(() => {});
}
