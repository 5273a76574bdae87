import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import 'virtual:themes.css';
import './index.css';
import { Shell } from './shell/Shell';

createRoot(document.getElementById('root')!, {
  // A part that failed to draw already shows a notice in its place; the error is kept for the
  // developer's console, as a warning.
  onCaughtError: (error, info) => console.warn(error, info.componentStack),
}).render(
  <StrictMode>
    <Shell />
  </StrictMode>,
);
