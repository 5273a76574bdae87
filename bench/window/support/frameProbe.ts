// What the conversation benchmarks measure in the page: the gap probe and the frame recorder,
// started and stopped around each run, the placing of a floor's list over the view's, and a list
// scrolled from its end to its start. Each function runs in the page (Session.page), so it uses
// nothing from outside itself.
//
// Main-thread time is measured by gaps (WebKitGTK has no long-task entries): a message-channel
// loop takes a turn whenever the page's thread is free, and the time between two turns, less the
// 1 ms resolution of the engine's clock, counts as busy; a gap of 50 ms or more is a long task.
// Frame times are the gaps between animation frames.

export interface Figures {
  seconds: number;
  frames: number;
  medianFrame: number;
  p95Frame: number;
  longestFrame: number;
  framesOver: number;
  busy: number;
  longTasks: number;
  longTaskTime: number;
  // What the run showed: characters drawn, or pixels scrolled.
  text: number;
  // Scrolling: whether the list reached its start.
  reached?: boolean;
}

// In the page: installs `__probe` (start, then stop with the run's `text` figure) and `__overView`.
export const installProbe = async () => {
  const w = window as any;
  w.__overView = (element: HTMLElement) => {
    const box = document.querySelector('.message-list')!.getBoundingClientRect();
    Object.assign(element.style, {
      position: 'fixed',
      left: `${box.left}px`,
      top: `${box.top}px`,
      width: `${box.width}px`,
      height: `${box.height}px`,
      background: 'var(--background)',
      zIndex: '50',
    });
  };
  w.__probe = {
    start() {
      const state = { frames: [] as number[], busy: 0, longTasks: 0, longTaskTime: 0, running: true, started: performance.now() };
      let lastFrame = 0;
      const frame = (now: number) => {
        if (!state.running) return;
        if (lastFrame > 0) state.frames.push(now - lastFrame);
        lastFrame = now;
        requestAnimationFrame(frame);
      };
      requestAnimationFrame(frame);
      const channel = new MessageChannel();
      let lastTurn = performance.now();
      channel.port1.onmessage = () => {
        const now = performance.now();
        const gap = now - lastTurn;
        lastTurn = now;
        state.busy += Math.max(0, gap - 1);
        if (gap >= 50) {
          state.longTasks += 1;
          state.longTaskTime += gap;
        }
        if (state.running) channel.port2.postMessage(0);
      };
      channel.port2.postMessage(0);
      w.__probeState = state;
    },
    stop(text: number) {
      const state = w.__probeState;
      state.running = false;
      const sorted = [...state.frames].sort((a: number, b: number) => a - b);
      const at = (share: number) => sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * share))] ?? 0;
      return {
        seconds: (performance.now() - state.started) / 1000,
        frames: sorted.length,
        medianFrame: at(0.5),
        p95Frame: at(0.95),
        longestFrame: sorted.at(-1) ?? 0,
        framesOver: sorted.filter((value: number) => value > 50).length,
        busy: state.busy,
        longTasks: state.longTasks,
        longTaskTime: state.longTaskTime,
        text,
      };
    },
  };
};

// In the page: the list scrolled from its end to its start, `step` pixels a frame, half a second
// after it was put at its end; its `text` figure is the length travelled.
export const scrollToStart = async (selector: string, step: number) => {
  const w = window as any;
  const list = document.querySelector<HTMLElement>(selector)!;
  list.scrollTop = list.scrollHeight;
  await new Promise((resolve) => setTimeout(resolve, 500));
  const travelled = list.scrollTop;
  w.__probe.start();
  await new Promise<void>((resolve) => {
    const until = performance.now() + 240_000;
    const frame = () => {
      if (list.scrollTop <= 0 || performance.now() > until) return resolve();
      list.scrollTop = Math.max(0, list.scrollTop - step);
      requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
  });
  return { ...w.__probe.stop(travelled), reached: list.scrollTop <= 0 };
};
