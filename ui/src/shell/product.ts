import { version } from '../../package.json';

export const productName = 'Lumavell';
export const appVersion: string = version;
