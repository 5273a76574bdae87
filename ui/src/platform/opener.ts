// Opens an http or https address in the system's default browser.
import { invoke } from './invoke';

export function openInBrowser(url: string, program?: string): Promise<void> {
  const args: Record<string, unknown> = { url };
  if (program !== undefined) args.with = program;
  return invoke<void>('plugin:opener|open_url', args);
}
