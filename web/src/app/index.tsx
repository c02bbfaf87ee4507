import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { App } from './App';
import { initDesktopIntegrations, startHeartbeat } from '../desktop';
import './index.css';

startHeartbeat();
void initDesktopIntegrations();

const root = document.getElementById('root');
if (root) {
  createRoot(root).render(
    <StrictMode>
      <App />
    </StrictMode>,
  );
}
