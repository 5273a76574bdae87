// The time just after the next frame is painted: a message posted from the frame's animation
// callback runs once the frame's rendering is done.
export function nextPaint(): Promise<number> {
  return new Promise((resolve) =>
    requestAnimationFrame(() => {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => resolve(performance.now());
      channel.port2.postMessage(0);
    }),
  );
}

// The page's size as the bench asks for it in the query, in CSS pixels.
export function sizeFromQuery(element: HTMLElement): URLSearchParams {
  const query = new URLSearchParams(location.search);
  if (query.has('width')) element.style.width = `${query.get('width')}px`;
  if (query.has('height')) element.style.height = `${query.get('height')}px`;
  return query;
}
