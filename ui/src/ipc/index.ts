// The only way views reach the backend: one wrapper per area, each method one command with its
// exact argument object.
export * from './records';
export { errorText, fallbackText } from './errorText';
export { flagGuard, runGuarded, type Guard } from './guardedAction';
export { isOpenableLink } from './openableLink';
export { workspaceApi } from './workspaceApi';
export { skillsApi } from './skillsApi';
export { projectApi } from './projectApi';
export { terminalApi } from './terminalApi';
export { chatApi } from './chatApi';
export { gitApi } from './gitApi';
export { isDesktop, listen, openInBrowser, updater, currentWindow, type Update, type Unlisten } from '../platform';
