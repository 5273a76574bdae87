// The scrolling region a reply is shown in, for drawing a long reply a part at a time as its parts
// come near the view. The message list provides it; without one, a reply is drawn whole.
import { createContext } from 'react';

export interface DrawRegion {
  // The scrolling element, once drawn.
  element(): HTMLElement | null;
  // Whether the region itself keeps the view in place when the row holding `element` changes
  // height, as it does for a row wholly above the view.
  keepsPlace(element: Element): boolean;
}

export const DrawRegionContext = createContext<DrawRegion | null>(null);

// How far beyond the view, in heights of the view, a part is drawn before it is seen.
export const drawAheadViews = 1.5;

// Whether a box lies within the view of `region` or within `drawAheadViews` of it.
export function nearView(box: DOMRect, region: DOMRect): boolean {
  const margin = region.height * drawAheadViews;
  return box.bottom >= region.top - margin && box.top <= region.bottom + margin;
}
