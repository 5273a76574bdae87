// The only way the page reaches the host bridge.
export { isDesktop } from './desktop';
export { invoke, previewError } from './invoke';
export { Channel } from './channel';
export { listen, type HostEvent, type Unlisten } from './events';
export { currentWindow, closeRequestedEvent, type CloseRequest } from './window';
export { updater, type Update } from './updater';
export { openInBrowser } from './opener';
