// Whether the page runs inside the program's window (true) or in a plain browser (the preview).
// Read once, when the modules load.

export const isDesktop: boolean = (globalThis as { __LUMAVELL_DESKTOP__?: unknown }).__LUMAVELL_DESKTOP__ === true;
