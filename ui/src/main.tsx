import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import 'virtual:themes.css';
import './index.css';
import { Shell } from './shell/Shell';

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <Shell />
  </StrictMode>,
);
