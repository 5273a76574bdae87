// The program's self-update: check, download (verified by the backend), install.
import { Channel } from './channel';
import { invoke } from './invoke';

export interface Update {
  rid: number;
  currentVersion: string;
  version: string;
  date: string | null;
  body: string | null;
  rawJson: Record<string, unknown>;
}

export const updater = {
  check(): Promise<Update | null> {
    return invoke<Update | null>('plugin:updater|check', {});
  },
  // Resolves with the resource id of the downloaded, verified bytes. Progress is dropped.
  download(rid: number): Promise<number> {
    return invoke<number>('plugin:updater|download', { onEvent: new Channel<unknown>(), rid });
  },
  install(updateRid: number, bytesRid: number): Promise<void> {
    return invoke<void>('plugin:updater|install', { updateRid, bytesRid });
  },
};
