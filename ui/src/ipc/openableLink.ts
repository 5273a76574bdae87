// Which links the system browser may be given: the host's link rule, step for step, so that a link
// shown as live is one the host opens. An address is accepted when it is http or https with a
// plain host (ASCII labels or a bracketed IPv6 address, no user before it, a port up to 65535),
// holds no control, space or invisible character, no backslash and no broken %-escape, and its
// opened form stays within the limit. The opened form has the scheme and host in lower case, a
// "/" for an empty path, and the rest's non-ASCII bytes and unsafe characters %-escaped.

// Longest opened form, in UTF-8 bytes.
export const linkLengthLimit = 8192;

// Controls, spaces, format and direction characters, invisible fillers and variation selectors.
const hiddenRanges: readonly (readonly [number, number])[] = [
  [0x0000, 0x0020],
  [0x007f, 0x00a0],
  [0x00ad, 0x00ad],
  [0x034f, 0x034f],
  [0x0600, 0x0605],
  [0x061c, 0x061c],
  [0x06dd, 0x06dd],
  [0x070f, 0x070f],
  [0x0890, 0x0891],
  [0x08e2, 0x08e2],
  [0x115f, 0x1160],
  [0x1680, 0x1680],
  [0x17b4, 0x17b5],
  [0x180b, 0x180f],
  [0x2000, 0x200f],
  [0x2028, 0x202f],
  [0x205f, 0x206f],
  [0x3000, 0x3000],
  [0x3164, 0x3164],
  [0xfe00, 0xfe0f],
  [0xfeff, 0xfeff],
  [0xffa0, 0xffa0],
  [0xfff0, 0xfffb],
  [0x110bd, 0x110bd],
  [0x110cd, 0x110cd],
  [0x13430, 0x1343f],
  [0x1bca0, 0x1bca3],
  [0x1d173, 0x1d17a],
  [0xe0000, 0xe0fff],
];

const isHidden = (code: number) => hiddenRanges.some(([first, last]) => code >= first && code <= last);

const isSurrogate = (code: number) => code >= 0xd800 && code <= 0xdfff;

const utf8Length = (code: number) => (code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4);

// Characters of the path, query and fragment that are opened %-escaped.
const escapedCharacters = new Set(['"', '<', '>', '`', '{', '}', '|', '^']);

const hex = (byte: number) => `%${byte.toString(16).toUpperCase().padStart(2, '0')}`;

function isIpv4(text: string): boolean {
  const parts = text.split('.');
  return parts.length === 4 && parts.every((part) => /^(0|[1-9][0-9]{0,2})$/.test(part) && Number(part) <= 255);
}

// Counts the 16-bit groups of one side of "::"; NaN when a group is malformed.
function ipv6Groups(text: string, ipv4Last: boolean): number {
  if (text === '') return 0;
  const pieces = text.split(':');
  let count = 0;
  for (const [index, piece] of pieces.entries()) {
    if (ipv4Last && index === pieces.length - 1 && piece.includes('.')) {
      if (!isIpv4(piece)) return NaN;
      count += 2;
    } else if (/^[0-9A-Fa-f]{1,4}$/.test(piece)) {
      count += 1;
    } else {
      return NaN;
    }
  }
  return count;
}

function isIpv6(text: string): boolean {
  const gap = text.indexOf('::');
  if (gap === -1) return ipv6Groups(text, true) === 8;
  if (text.indexOf('::', gap + 1) !== -1) return false;
  return ipv6Groups(text.slice(0, gap), false) + ipv6Groups(text.slice(gap + 2), true) <= 7;
}

const isDomain = (text: string) => text.split('.').every((label) => /^[A-Za-z0-9_-]+$/.test(label));

const isPort = (text: string) => /^[0-9]{1,5}$/.test(text) && Number(text) <= 65535;

// The path, query and fragment as opened; null for a "%" not followed by two hexadecimal digits.
function openedTail(tail: string): string | null {
  let out = '';
  let fragment = false;
  for (let index = 0; index < tail.length;) {
    const character = String.fromCodePoint(tail.codePointAt(index)!);
    index += character.length;
    if (character === '%' && !/^[0-9A-Fa-f]{2}$/.test(tail.slice(index, index + 2))) return null;
    if (character.charCodeAt(0) >= 0x80) for (const byte of new TextEncoder().encode(character)) out += hex(byte);
    else if (escapedCharacters.has(character) || (character === '#' && fragment)) out += hex(character.charCodeAt(0));
    else out += character;
    if (character === '#') fragment = true;
  }
  return out;
}

// The form the host opens `text` in, or null when the host refuses it.
export function openedLink(text: string): string | null {
  let bytes = 0;
  for (const character of text) {
    const code = character.codePointAt(0)!;
    if (isSurrogate(code) || isHidden(code)) return null;
    bytes += utf8Length(code);
  }
  if (bytes > linkLengthLimit) return null;
  const scheme = /^(https?):\/\//i.exec(text);
  if (scheme === null || text.includes('\\')) return null;
  const rest = text.slice(scheme[0].length);
  const end = rest.search(/[/?#]/);
  const authority = end === -1 ? rest : rest.slice(0, end);
  const tail = end === -1 ? '' : rest.slice(end);
  if (authority === '' || authority.includes('@')) return null;
  let host = authority;
  let port: string | null = null;
  if (authority.startsWith('[')) {
    const close = authority.indexOf(']');
    if (close === -1 || !isIpv6(authority.slice(1, close))) return null;
    host = authority.slice(0, close + 1);
    const after = authority.slice(close + 1);
    if (after !== '') {
      if (!after.startsWith(':')) return null;
      port = after.slice(1);
    }
  } else {
    const colon = authority.indexOf(':');
    if (colon !== -1) {
      host = authority.slice(0, colon);
      port = authority.slice(colon + 1);
    }
    if (host === '' || !isDomain(host)) return null;
  }
  if (port !== null && !isPort(port)) return null;
  const opened = openedTail(tail);
  if (opened === null) return null;
  const form = `${scheme[1]!.toLowerCase()}://${host.toLowerCase()}${port === null ? '' : `:${port}`}${tail.startsWith('/') ? '' : '/'}${opened}`;
  return new TextEncoder().encode(form).length > linkLengthLimit ? null : form;
}

// True for an address the host opens: such a link may be live.
export function isOpenableLink(text: string | null | undefined): text is string {
  return typeof text === 'string' && openedLink(text) !== null;
}
