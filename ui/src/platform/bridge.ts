// The host bridge's page-side object, as the program injects it; absent in a plain browser.

export interface BridgeChannel {
  readonly id: number;
  onmessage: ((message: unknown) => void) | null;
  toJSON(): { $channel: number };
}

export interface HostEvent<T> {
  event: string;
  id: number;
  payload: T;
}

export interface Bridge {
  invoke(cmd: string, args?: unknown): Promise<unknown>;
  Channel: new (onmessage?: (message: unknown) => void) => BridgeChannel;
  listen(event: string, handler: (event: HostEvent<unknown>) => void): Promise<() => Promise<unknown>>;
}

export function bridge(): Bridge | undefined {
  return (globalThis as { __LUMAVELL_IPC__?: Bridge }).__LUMAVELL_IPC__;
}
