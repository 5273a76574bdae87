// The page's link rule gives the host's verdicts: the host's link rule test
// (tests/host/link_rule_test.cpp) holds the same addresses.
import { describe, expect, it } from 'vitest';
import { isOpenableLink, linkLengthLimit, openedLink } from './openableLink';

// Opened, and in which form.
const opened: [string, string][] = [
  ['https://example.com/a?b=c#d', 'https://example.com/a?b=c#d'],
  ['http://example.com', 'http://example.com/'],
  ['HTTPS://EXAMPLE.COM/X', 'https://example.com/X'],
  ['HtTp://Example.com', 'http://example.com/'],
  ['https://example.com?q=1', 'https://example.com/?q=1'],
  ['https://example.com#top', 'https://example.com/#top'],
  ['http://localhost:3000/', 'http://localhost:3000/'],
  ['https://example.com:443', 'https://example.com:443/'],
  ['https://example.com:65535/', 'https://example.com:65535/'],
  ['http://192.168.0.1/admin', 'http://192.168.0.1/admin'],
  ['http://[::1]:8080/x', 'http://[::1]:8080/x'],
  ['https://[2001:DB8::1]/', 'https://[2001:db8::1]/'],
  ['http://[::ffff:192.0.2.1]/', 'http://[::ffff:192.0.2.1]/'],
  ['http://[1:2:3:4:5:6:7:8]/', 'http://[1:2:3:4:5:6:7:8]/'],
  ['http://[::]/', 'http://[::]/'],
  ['https://xn--bcher-kva.example/', 'https://xn--bcher-kva.example/'],
  ['https://my_host.example/', 'https://my_host.example/'],
  ['https://github.com/ada/web/pull/1', 'https://github.com/ada/web/pull/1'],
  ['https://example.com/@ada', 'https://example.com/@ada'],
  ['https://example.com/a%20b?x=%0A#%E2%80%AE', 'https://example.com/a%20b?x=%0A#%E2%80%AE'],
  ['https://de.wikipedia.org/wiki/M\u00fcller', 'https://de.wikipedia.org/wiki/M%C3%BCller'],
  ['https://example.com/"<>`{}|^', 'https://example.com/%22%3C%3E%60%7B%7D%7C%5E'],
  ['https://example.com/#a#b', 'https://example.com/#a%23b'],
  ["https://example.com/a[0]=1;x'y", "https://example.com/a[0]=1;x'y"],
  ['https://example.com/\u{1F600}', 'https://example.com/%F0%9F%98%80'],
  ['https://example.com/a/../b', 'https://example.com/a/../b'],
  ['https://example.com/a?b#c', 'https://example.com/a?b#c'],
  ['HTTPS://EXAMPLE.COM', 'https://example.com/'],
];

// Refused, grouped by the host's reason.
const refused: [string, string[]][] = [
  [
    'a hidden character',
    ['https://example.com/a\nb', 'https://exa\tmple.com/', ' https://example.com', 'https://example.com/\n', 'mailto:a\n@example.com', 'not a link'],
  ],
  ['no host', ['https://', 'http://', 'https:///etc/passwd', 'https://?q', 'https://#f', 'https://:443/']],
  [
    'another scheme',
    [
      'mailto:someone@example.com',
      'tel:+15551234',
      'file:///etc/passwd',
      'javascript:alert(1)',
      'data:text/html,hi',
      'lumavell://localhost/index.html',
      'ipc://localhost/terminal_close_all',
      'command:editor.action.selectAll',
      'inmemory://p-web/src/index.ts',
      'example.com',
      'ftp://example.com',
      'https:example.com',
      'https:/example.com',
      '//example.com',
      '',
      'https:\\\\example.com',
    ],
  ],
  ['a user before the host', ['https://user:pass@example.com/', 'https://example.com@evil.example/', 'https://@example.com/']],
  ['a backslash', ['https://evil.example\\@example.com/', 'https://example.com/a\\b']],
  [
    'a host that is no ASCII name or IP address',
    [
      'https://b\u00fccher.example/',
      'https://example\uff0ecom/',
      'https://exa%6Dple.com/',
      'https://exam*ple.com/',
      'https://a..b/',
      'https://example.com./',
      'https://.example.com/',
      'https://[::1/',
      'https://[::1]x/',
      'https://[]/',
      'https://[12345::]/',
      'https://[::1%25eth0]/',
      'https://[1:2:3:4:5:6:7:8:9]/',
      'https://[1:2:3:4:5:6:7]/',
      'https://[1::2::3]/',
      'https://[::1.2.3.256]/',
      'https://[::01.2.3.4]/',
      'https://[1.2.3.4::]/',
      'https://[v1.x]/',
    ],
  ],
  [
    'a bad port',
    [
      'https://example.com:65536/',
      'https://example.com:/',
      'https://example.com:8o/',
      'https://example.com:123456/',
      'https://example.com:80:80/',
      'https://[::1]:/',
    ],
  ],
  ['a broken escape', ['https://example.com/%zz', 'https://example.com/100%', 'https://example.com/%4', 'https://example.com/?q=%']],
  // The host reads only UTF-8 text; a page string can hold half of a pair instead.
  ['no text', ['https://example.com/\ud800', 'https://example.com/\udc00x']],
];

// Characters an address may not hold, and neighbours of them that it may.
const hiddenCharacters = [
  0x00, 0x09, 0x0a, 0x0d, 0x1f, 0x20, 0x7f, 0x85, 0x9f, 0xa0, 0xad, 0x34f, 0x61c, 0x115f, 0x1680, 0x180e, 0x2000, 0x200a, 0x200b, 0x200c, 0x200d, 0x200e,
  0x200f, 0x2028, 0x2029, 0x202a, 0x202b, 0x202c, 0x202d, 0x202e, 0x202f, 0x205f, 0x2060, 0x2066, 0x2067, 0x2068, 0x2069, 0x206f, 0x3000, 0x3164, 0xfe00,
  0xfe0f, 0xfeff, 0xffa0, 0xfff9, 0x1d173, 0xe0001, 0xe0041, 0xe0100,
];
const shownCharacters = [0x21, 0x7e, 0xa1, 0xe9, 0x2010, 0x2027, 0x2030, 0x2070, 0x3001, 0xfe10, 0xfffc, 0x1d17b, 0xe1000];

const hex = (code: number) => `U+${code.toString(16).toUpperCase().padStart(4, '0')}`;

describe('links the host opens', () => {
  it.each(opened)('%j opens as %j', (url, form) => {
    expect(openedLink(url)).toBe(form);
    expect(isOpenableLink(url)).toBe(true);
    expect(openedLink(form)).toBe(form);
  });

  it.each(refused)('refuses %s', (_reason, urls) => {
    for (const url of urls) {
      expect(openedLink(url), JSON.stringify(url)).toBeNull();
      expect(isOpenableLink(url)).toBe(false);
    }
  });

  it.each(hiddenCharacters.map((code) => [hex(code), code]))('refuses %s in the path and the host', (_name, code) => {
    const character = String.fromCodePoint(code);
    expect(openedLink(`https://example.com/a${character}b`)).toBeNull();
    expect(openedLink(`https://exa${character}mple.com/`)).toBeNull();
  });

  it.each(shownCharacters.map((code) => [hex(code), code]))('opens %s in the path, escaped when it is not ASCII', (_name, code) => {
    const form = openedLink(`https://example.com/a${String.fromCodePoint(code)}b`);
    expect(form).toMatch(/^https:\/\/example\.com\/a[\x21-\x7e]+$/);
  });

  it('stays within the length limit of the opened form', () => {
    const start = 'https://example.com/';
    const longest = start + 'a'.repeat(linkLengthLimit - start.length);
    expect(openedLink(longest)).toBe(longest);
    expect(openedLink(`${longest}a`)).toBeNull();
    expect(openedLink(start + 'a'.repeat(20 * 1024))).toBeNull();
    // Short as written, too long once escaped.
    expect(openedLink(start + '\u00e9'.repeat(3000))).toBeNull();
    const host = `https://${'a'.repeat(linkLengthLimit - 8)}`;
    expect(openedLink(host)).toBeNull();
    expect(openedLink(host.slice(0, -1))).toBe(`${host.slice(0, -1)}/`);
  });

  it('takes nothing but a string', () => {
    expect(isOpenableLink(undefined)).toBe(false);
    expect(isOpenableLink(null)).toBe(false);
  });
});
