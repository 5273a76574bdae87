// Global events broadcast by the backend, such as "workspace-changed".
import { bridge, type HostEvent } from './bridge';
import { previewError } from './invoke';

export type { HostEvent };
export type Unlisten = () => void;

// Resolves once the backend confirmed the subscription, with the function that ends it.
export async function listen<T>(event: string, handler: (event: HostEvent<T>) => void): Promise<Unlisten> {
  const ipc = bridge();
  if (!ipc) throw new Error(previewError);
  const unlisten = await ipc.listen(event, handler as (event: HostEvent<unknown>) => void);
  return () => {
    unlisten().catch(() => {});
  };
}
