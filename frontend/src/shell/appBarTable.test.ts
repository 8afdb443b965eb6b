import { get, writable } from 'svelte/store';
import { describe, expect, it, vi } from 'vitest';
import { appBarFieldsFor, applyAppBar, type UiStateFields } from './appBarTable';
import { createRouter, matchesRoute } from './router';

const context = { listMode: 'list' as const, scannerSupported: false, leaveTrash: () => {} };

describe('app-bar table', () => {
  it.each([
    ['/', 'pageTitles.home', true, true, null, true, false],
    ['/passwordprompt', 'pageTitles.pwdPrompt', true, false, null, false, false],
    ['/add/qrcode', 'pageTitles.addCode', false, false, '/add/method', false, true],
    ['/add/key', 'pageTitles.addCode', false, false, '/', false, false],
    ['/add/validate', 'pageTitles.addCode', false, true, '/add/method', false, false],
    ['/importgoogle/confirm', 'pages.importGoogleConfirm', false, false, '/importgoogle/start', false, false],
    ['/about', 'pages.about', true, false, '/', true, false],
  ])(
    '%s',
    (
      path,
      appBarTitle,
      showAppBarIcon,
      showProgressBar,
      backButtonTarget,
      showBottomBar,
      transparentInterface,
    ) => {
      expect(appBarFieldsFor(path, context)).toEqual({
        appBarTitle,
        showAppBarIcon,
        showProgressBar,
        backButtonTarget,
        showBottomBar,
        transparentInterface,
      });
    },
  );

  it('sends the back button of manual entry to the method choice only where a scanner exists', () => {
    expect(appBarFieldsFor('/add/key', { ...context, scannerSupported: true })?.backButtonTarget).toBe(
      '/add/method',
    );
  });

  it('gives the trash its return function and keeps the values for a path without a row', () => {
    const state = writable({ appBarTitle: 'x', listMode: 'undelete' } as UiStateFields);
    const leaveTrash = vi.fn();
    applyAppBar(state, '/', { ...context, listMode: 'undelete', leaveTrash });
    expect(get(state)).toMatchObject({
      appBarTitle: 'edit.back',
      showProgressBar: false,
      backButtonTarget: leaveTrash,
    });
    applyAppBar(state, '/add', context);
    expect(get(state).appBarTitle).toBe('edit.back');
  });
});

describe('router', () => {
  it.each([
    ['/settings/*', '/settings', true],
    ['/settings/*', '/settings/about', true],
    ['/settings/*', '/settingsx', false],
    ['/edit', '/edit', true],
    ['/edit', '/edit/x', false],
  ])('%s matches %s: %s', (pattern, path, expected) => {
    expect(matchesRoute(pattern, path)).toBe(expected);
  });

  it('announces each navigation', () => {
    const router = createRouter();
    const paths: string[] = [];
    router.path.subscribe((path) => paths.push(path));
    router.navigate('/passwordprompt');
    router.navigate('settings');
    expect(paths).toEqual(['/', '/passwordprompt', '/settings']);
  });
});
