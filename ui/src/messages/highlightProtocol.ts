// The messages between the page and the highlight worker.
export interface HighlightRequest {
  id: number;
  code: string;
  language: string;
  theme: string;
}

// Drops a request the worker has not started yet.
export interface HighlightCancel {
  cancel: number;
}

export type HighlightMessage = HighlightRequest | HighlightCancel;

export interface HighlightAnswer {
  id: number;
  html: string | null;
}
