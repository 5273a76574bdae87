// Syntax highlighting off the page thread: one shiki highlighter that runs the grammars on the
// browser's own regular expressions. Answers {id, html}; html is null when the code could not
// be highlighted. The worker keeps running after a failure.
import { createJavaScriptRegexEngine } from '@shikijs/engine-javascript';
import { createHighlighterCore } from 'shiki/core';
import css from 'shiki/langs/css.mjs';
import html from 'shiki/langs/html.mjs';
import javascript from 'shiki/langs/javascript.mjs';
import json from 'shiki/langs/json.mjs';
import markdown from 'shiki/langs/markdown.mjs';
import python from 'shiki/langs/python.mjs';
import rust from 'shiki/langs/rust.mjs';
import shellscript from 'shiki/langs/shellscript.mjs';
import typescript from 'shiki/langs/typescript.mjs';
import rosePineDawn from 'shiki/themes/rose-pine-dawn.mjs';
import rosePineMoon from 'shiki/themes/rose-pine-moon.mjs';
import rosePine from 'shiki/themes/rose-pine.mjs';
import type { HighlightAnswer, HighlightMessage, HighlightRequest } from './highlightProtocol';

const highlighter = createHighlighterCore({
  engine: createJavaScriptRegexEngine(),
  themes: [rosePine, rosePineMoon, rosePineDawn],
  langs: [typescript, javascript, json, shellscript, python, rust, html, css, markdown],
});

// Names and aliases of the loaded languages.
const known = highlighter.then((ready) => new Set(ready.getLoadedLanguages()));

const scope = self as unknown as {
  onmessage: ((event: MessageEvent<HighlightMessage>) => void) | null;
  postMessage(answer: HighlightAnswer): void;
};

// Requests run one at a time, in order; a request cancelled before its turn is skipped.
const queue: HighlightRequest[] = [];
const cancelled = new Set<number>();
let running = false;

async function highlight({ code, language, theme }: HighlightRequest): Promise<string | null> {
  try {
    const [ready, languages] = await Promise.all([highlighter, known]);
    return ready.codeToHtml(code, {
      lang: languages.has(language.toLowerCase()) ? language.toLowerCase() : 'text',
      theme,
      // The first line of a language also compiles its grammar; the page stops a worker that
      // takes too long.
      tokenizeTimeLimit: 0,
    });
  } catch {
    return null;
  }
}

async function drain(): Promise<void> {
  running = true;
  for (let request = queue.shift(); request; request = queue.shift()) {
    if (cancelled.delete(request.id)) continue;
    scope.postMessage({ id: request.id, html: await highlight(request) });
    // Lets cancellations that arrived meanwhile in before the next request.
    await new Promise((next) => setTimeout(next, 0));
  }
  running = false;
}

scope.onmessage = (event) => {
  const message = event.data;
  if ('cancel' in message) {
    if (queue.some((request) => request.id === message.cancel)) cancelled.add(message.cancel);
    return;
  }
  queue.push(message);
  if (!running) void drain();
};
