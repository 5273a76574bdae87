// Sends one named command with its argument object; resolves with the JSON result or rejects
// with the backend's answer unchanged (normally the user message as a string).
import { bridge } from './bridge';

export const previewError = 'The desktop app is not running.';

export function invoke<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const ipc = bridge();
  if (!ipc) return Promise.reject(new Error(previewError));
  return ipc.invoke(cmd, args) as Promise<T>;
}
