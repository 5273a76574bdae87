export * from './themes';
export { applyTheme } from './applyTheme';
