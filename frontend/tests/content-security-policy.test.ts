import { describe, expect, it } from 'vitest';
import { connectOrigins, contentSecurityPolicy, inlineContentIn } from '../build/content-security-policy';

describe('the page policy', () => {
  it('lets the page connect to its host bridge and the built-in sync servers only', () => {
    expect(connectOrigins({})).toEqual([
      'zemo-ipc://localhost',
      'https://sync.zemo.example',
      'http://127.0.0.1:8787',
    ]);
  });

  it('follows the configured sync and live-update addresses, each origin once', () => {
    const origins = connectOrigins({
      VITE_SYNC_SERVER_PROD: 'https://api.example.com/v2/?route=',
      VITE_SYNC_SERVER_LOCAL: 'http://10.0.0.5:8080/?route=',
      VITE_SSE_SERVER_PROD: 'https://events.example.com/.well-known/mercure',
      VITE_SSE_SERVER_LOCAL: 'http://10.0.0.5:8080/.well-known/mercure',
    });
    expect(origins).toEqual([
      'zemo-ipc://localhost',
      'https://api.example.com',
      'http://10.0.0.5:8080',
      'https://events.example.com',
    ]);
  });

  it('admits the tests’ local servers only in builds with the sync test hooks', () => {
    expect(connectOrigins({ VITE_SYNC_TEST_HOOKS: '1' })).toContain('http://127.0.0.1:*');
    expect(connectOrigins({ VITE_SYNC_TEST_HOOKS: '0' })).not.toContain('http://127.0.0.1:*');
    expect(contentSecurityPolicy({})).not.toContain('127.0.0.1:*');
  });

  it('allows no inline script, inline style or eval', () => {
    const policy = contentSecurityPolicy({});
    expect(policy).toContain("script-src 'self';");
    expect(policy).toContain("style-src 'self';");
    expect(policy).toContain("default-src 'self';");
    expect(policy).not.toMatch(/unsafe-|data:|\*/);
    expect(policy).not.toMatch(/[\r\n]/);
  });
});

describe('inline content in a built page', () => {
  it.each([
    ['<script>alert(1)</script>', ['an inline <script>']],
    ['<script type="module">import "./a.js"</script>', ['an inline <script>']],
    ['<style>body{}</style>', ['a <style> element']],
    ['<body onload="go()">', ['an inline event handler']],
    ['<script type="module" crossorigin src="/assets/main.js"></script>', []],
    ['<link rel="stylesheet" crossorigin href="/assets/main.css"><div id="quorix_app"></div>', []],
  ])('%s', (html, found) => {
    expect(inlineContentIn(html)).toEqual(found);
  });
});
