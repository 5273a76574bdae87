// The program's one window: closing it, and watching the user's close requests.
import { listen, type Unlisten } from './events';
import { invoke } from './invoke';

// Sent by the host when the user asks to close the window while a page handler is registered.
export const closeRequestedEvent = 'lumavell://close-requested';

export interface CloseRequest {
  preventDefault(): void;
}

export const currentWindow = {
  // Raises a close request, as the window's close button does.
  close(): Promise<void> {
    return invoke<void>('plugin:window|close');
  },
  destroy(): Promise<void> {
    return invoke<void>('plugin:window|destroy');
  },
  // The handler may prevent the close; otherwise the window is destroyed once it returns.
  onCloseRequested(handler: (request: CloseRequest) => void | Promise<void>): Promise<Unlisten> {
    const requested = async () => {
      let prevented = false;
      await handler({
        preventDefault() {
          prevented = true;
        },
      });
      if (!prevented) await currentWindow.destroy();
    };
    return listen<null>(closeRequestedEvent, () => void requested());
  },
};
