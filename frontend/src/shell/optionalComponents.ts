import type { Component } from 'svelte';

// Screens and widgets built in their own modules; a build that lacks one leaves its place empty.
const modules = import.meta.glob<{ default: Component<Record<string, unknown>> }>(
  [
    '../views/**/*View.svelte',
    '../views/**/*Flow.svelte',
    '../views/**/TimerListener.svelte',
    '../**/UpdateButton.svelte',
    '../kit/ToastList.svelte',
    '!../views/unlock/**',
    '!../views/header/**',
  ],
  { eager: true },
);

// Test builds add the panels of their test routes.
const testModules = import.meta.env.VITE_ZEMO_TEST_ROUTES
  ? import.meta.glob<{ default: Component<Record<string, unknown>> }>('../kit-page/*TestRoute.svelte', {
      eager: true,
    })
  : {};

const byName = new Map<string, Component<Record<string, unknown>>>();
for (const [path, module] of [...Object.entries(modules), ...Object.entries(testModules)]) {
  byName.set(path.slice(path.lastIndexOf('/') + 1, -'.svelte'.length), module.default);
}

export function optionalComponent(name: string): Component<Record<string, unknown>> | undefined {
  return byName.get(name);
}
