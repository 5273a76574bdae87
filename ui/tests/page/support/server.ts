// Serves the web build on loopback as the program serves it: the same lookup with the page as
// the fallback, and the program's own content security policy on the page, which
// lumavell-page-policy prints from the program's code and embedded files.
import { execFileSync } from 'node:child_process';
import { readFile, stat } from 'node:fs/promises';
import http from 'node:http';
import type { AddressInfo } from 'node:net';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const ui = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');
export const buildDir = path.resolve(ui, process.env.LUMAVELL_BUILD_DIR ?? '../build');
// The files the program embeds.
export const distDir = path.resolve(process.env.LUMAVELL_UI_DIST ?? path.join(buildDir, 'ui/dist'));
export const artifactDir = path.resolve(process.env.LUMAVELL_ARTIFACTS ?? path.join(buildDir, 'page-test'));

const types: Record<string, string> = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.png': 'image/png',
  '.svg': 'image/svg+xml',
  '.ttf': 'font/ttf',
  '.woff2': 'font/woff2',
  '.json': 'application/json',
  '.wasm': 'application/wasm',
};

export function pagePolicy(): string {
  return execFileSync(path.join(buildDir, 'lumavell-page-policy'), { encoding: 'utf8' }).trim();
}

async function isFile(file: string): Promise<boolean> {
  return stat(file).then(
    (info) => info.isFile(),
    () => false,
  );
}

// The request path's file: the key, the key with ".html", the key with "/index.html", else the page.
async function resolve(requestPath: string): Promise<string> {
  let key = requestPath.endsWith('/') ? requestPath.slice(0, -1) : requestPath;
  try {
    key = decodeURIComponent(key);
  } catch {
    // An invalid escape names no file.
  }
  key = key.replace(/^\//, '');
  if (key === '' || key.split('/').includes('..')) return path.join(distDir, 'index.html');
  for (const candidate of [key, `${key}.html`, `${key}/index.html`]) {
    const file = path.join(distDir, candidate);
    if (await isFile(file)) return file;
  }
  return path.join(distDir, 'index.html');
}

export interface PageServer {
  url: string;
  close(): Promise<void>;
}

export async function startServer(policy = pagePolicy()): Promise<PageServer> {
  const server = http.createServer((request, response) => {
    const requestPath = new URL(request.url ?? '/', 'http://localhost').pathname;
    resolve(requestPath)
      .then(async (file) => {
        const body = await readFile(file);
        const headers: Record<string, string> = { 'Content-Type': types[path.extname(file)] ?? 'application/octet-stream' };
        if (file.endsWith('.html')) headers['Content-Security-Policy'] = policy;
        response.writeHead(200, headers);
        response.end(body);
      })
      .catch(() => {
        response.writeHead(404);
        response.end();
      });
  });
  await new Promise<void>((done) => server.listen(0, '127.0.0.1', done));
  const { port } = server.address() as AddressInfo;
  return {
    url: `http://127.0.0.1:${port}/`,
    close: () => new Promise((done) => server.close(() => done())),
  };
}
