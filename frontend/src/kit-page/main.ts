// Test page of the interface kit: every component in the theme and accent named by the query string.
import { mount } from 'svelte';
import { appConfig } from '../config/appConfig';
import { addStrings, type LanguageTable } from '../i18n';
import KitPage from './KitPage.svelte';

async function start(): Promise<void> {
  appConfig.platform = 'web';
  try {
    const response = await fetch('/locales/en/main.json');
    addStrings('en', (await response.json()) as LanguageTable);
  } catch (error) {
    console.error('Kit page: English texts not loaded', error);
  }
  const params = new URLSearchParams(location.search);
  const target = document.getElementById('quorix_app');
  if (target) {
    mount(KitPage, {
      target,
      props: {
        theme: params.get('theme') ?? 'qv-light',
        accent: params.get('accent') ?? 'qv-accent-purple',
        path: params.get('path') ?? '/kit',
      },
    });
  }
}

void start();
