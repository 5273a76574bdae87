// A stand-in for the page's Worker, for a worker client's tests: it keeps what it is sent, and
// `answer(id, value)` gives the page {id, [key]: value}. Each test file makes its own class, so
// the workers it counts are its own.
export function standInWorker<Message>(key: string) {
  return class StandInWorker {
    static made: StandInWorker[] = [];
    posted: Message[] = [];
    terminated = false;
    onmessage: ((event: { data: unknown }) => void) | null = null;
    onerror: ((event: unknown) => void) | null = null;
    constructor(
      readonly url: URL,
      readonly options: WorkerOptions,
    ) {
      StandInWorker.made.push(this);
    }
    postMessage(message: Message) {
      this.posted.push(message);
    }
    terminate() {
      this.terminated = true;
    }
    answer(id: number, value: unknown) {
      this.onmessage?.({ data: { id, [key]: value } });
    }
  };
}
