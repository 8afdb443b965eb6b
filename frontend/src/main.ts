import { hostBridge } from './host/hostBridge';
import { startApp } from './shell/startApp';

// Test builds only (VITE_SYNC_TEST_HOOKS=1): the host's end-to-end tests and its bridge benchmark write files
// through the page's own host commands. Product builds drop this.
if (import.meta.env.VITE_SYNC_TEST_HOOKS === '1') {
  (globalThis as { __zemoHostCommands?: unknown }).__zemoHostCommands = hostBridge;
}

void startApp();
