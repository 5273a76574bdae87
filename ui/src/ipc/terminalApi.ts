import { Channel, invoke } from '../platform';
import type { ShellId, ShellOption, TerminalEvent, TerminalOpened } from './records';

export const terminalApi = {
  shells: () => invoke<ShellOption[]>('terminal_shells'),
  // The channel's handler is set before the command is sent; messages may still arrive after the
  // promise settled.
  open: (shell: ShellId, projectId: string | null, cols: number, rows: number, onEvent: (event: TerminalEvent) => void) =>
    invoke<TerminalOpened>('terminal_open', { shell, projectId, cols, rows, onEvent: new Channel<TerminalEvent>(onEvent) }),
  write: (id: string, data: string) => invoke<null>('terminal_write', { id, data }),
  resize: (id: string, cols: number, rows: number) => invoke<null>('terminal_resize', { id, cols, rows }),
  close: (id: string) => invoke<null>('terminal_close', { id }),
  closeAll: () => invoke<null>('terminal_close_all'),
};
