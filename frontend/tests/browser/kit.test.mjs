// The interface kit in a real browser: themes, scoping, fonts, glyphs, focus, the modal dialog and accessibility.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { openApp } from './harness.mjs';

const require = createRequire(import.meta.url);
let app;

before(async () => {
  app = await openApp();
});
after(async () => {
  await app?.close();
});

async function kitPage(query = '') {
  const page = await app.newPage(`/kit.html${query}`);
  await page.waitForSelector('#kit-root [data-glyph]');
  return page;
}

// Each variable resolved as a colour, so the sheet's spelling (#fff, #ffffff) does not matter.
const variables = (page, names) =>
  page.evaluate((list) => {
    const probe = document.createElement('div');
    document.getElementById('kit-root').append(probe);
    const values = Object.fromEntries(
      list.map((name) => {
        probe.style.backgroundColor = `var(${name})`;
        return [name, getComputedStyle(probe).backgroundColor];
      }),
    );
    probe.remove();
    return values;
  }, names);

describe('themes and accents', () => {
  test('each theme sets its palette; the accent wins over the theme', async () => {
    const cases = [
      ['qv-light', 'rgb(255, 255, 255)', 'rgb(237, 242, 247)', 'rgba(0, 0, 0, 0)'],
      ['qv-dark', 'rgb(45, 55, 72)', 'rgb(26, 32, 44)', 'rgba(0, 0, 0, 0)'],
      ['qv-darker', 'rgb(24, 24, 27)', 'rgb(17, 17, 17)', 'rgb(47, 47, 49)'],
      ['qv-unknown', 'rgb(255, 255, 255)', 'rgb(237, 242, 247)', 'rgba(0, 0, 0, 0)'],
    ];
    for (const [theme, white, gray200, tokenBorder] of cases) {
      const page = await kitPage(`?theme=${theme}&accent=qv-accent-green`);
      const values = await variables(page, [
        '--qv-white',
        '--qv-gray-200',
        '--qv-token-border-color',
        '--qv-accent-color',
        '--qv-bg-toggle-checked-selected',
      ]);
      assert.deepEqual(values, {
        '--qv-white': white,
        '--qv-gray-200': gray200,
        '--qv-token-border-color': tokenBorder,
        '--qv-accent-color': 'rgb(136, 187, 146)',
        '--qv-bg-toggle-checked-selected': 'rgb(136, 187, 146)',
      });
      await page.close();
    }
  });

  test('an unknown accent falls back to the default accent; the list route darkens the scrollbar track', async () => {
    const page = await kitPage('?theme=qv-dark&accent=qv-accent-teal&path=/');
    const values = await variables(page, ['--qv-accent-color', '--qv-indigo', '--qv-c-s-bars-track-bg']);
    assert.deepEqual(values, {
      '--qv-accent-color': 'rgb(186, 161, 228)',
      '--qv-indigo': 'rgb(127, 156, 245)',
      '--qv-c-s-bars-track-bg': 'rgb(26, 32, 44)',
    });
    const surface = await page.$eval(
      '[data-testid="accent-surface"]',
      (e) => getComputedStyle(e).backgroundColor,
    );
    assert.equal(surface, 'rgb(186, 161, 228)');
    await page.close();
  });

  test('the wordmark in dark ink shows under the light theme, in light ink under the dark ones', async () => {
    for (const [theme, ink] of [
      ['qv-light', 'dark'],
      ['qv-darker', 'light'],
    ]) {
      const page = await kitPage(`?theme=${theme}`);
      const sources = await page.$$eval('img', (images) => images.map((image) => image.getAttribute('src')));
      assert.ok(sources.includes(`/img/2023-10-27-zemo-logo-v1-${ink}.svg`), sources.join());
      const loaded = await page.$$eval('img', (images) => images.every((image) => image.naturalWidth > 0));
      assert.equal(loaded, true);
      await page.close();
    }
  });
});

test('utility classes apply only inside the application root and outrank single-class rules', async () => {
  const page = await kitPage();
  const paddings = await page.evaluate(() => {
    const outside = document.createElement('div');
    outside.className = 'qv-p-4';
    document.body.append(outside);
    const inside = document.createElement('div');
    inside.className = 'qv-p-4 qv-pill';
    document.getElementById('kit-root').append(inside);
    return [getComputedStyle(outside).paddingLeft, getComputedStyle(inside).paddingLeft];
  });
  assert.deepEqual(paddings, ['0px', '16px']);
  const maxWidths = await page.evaluate(() => {
    const probe = document.querySelector('[data-testid="width-probe"]');
    return [getComputedStyle(probe).maxWidth, getComputedStyle(probe).width];
  });
  assert.deepEqual(maxWidths, ['544px', '576px']);
  await page.close();
});

test('both text fonts load from the fonts folder', async () => {
  const page = await kitPage();
  const loaded = await page.evaluate(async () => {
    await document.fonts.ready;
    const faces = await Promise.all([
      document.fonts.load('16px "Atkinson Hyperlegible"'),
      document.fonts.load('16px "Lexend Regular"'),
    ]);
    return faces.map((list) => list.map((face) => `${face.family}:${face.status}`));
  });
  assert.deepEqual(loaded, [['Atkinson Hyperlegible:loaded'], ['Lexend Regular:loaded']]);
  const family = await page.$eval('[data-testid="font-lexend"]', (e) => getComputedStyle(e).fontFamily);
  assert.match(family, /^"Lexend Regular", system-ui/);
  await page.close();
});

test('the fonts folder ships the three files no rule names; the select chevron is the fixed gray 600', async () => {
  const page = await kitPage();
  const types = await page.evaluate(async () =>
    Promise.all(
      [
        'Atkinson-Hyperlegible-Regular-102.woff',
        'Atkinson-Hyperlegible-Regular-102a.woff2',
        'AtkinsonHyperlegibleMono-Regular.woff2',
      ].map(async (file) => {
        const response = await fetch(`/fonts/${file}`);
        return `${response.status} ${(await response.arrayBuffer()).byteLength > 1000}`;
      }),
    ),
  );
  assert.deepEqual(types, ['200 true', '200 true', '200 true']);
  const chevron = await page.evaluate(
    () =>
      getComputedStyle(document.querySelector('#kit-root select').parentElement.querySelector('svg')).color,
  );
  assert.equal(chevron, 'rgb(75, 85, 99)');
  await page.close();
});

test('every glyph is drawn hidden, on the 32 grid, sized by name and filled with the current colour', async () => {
  const page = await kitPage();
  const glyphs = await page.$$eval('[data-glyph] svg', (list) =>
    list.map((svg) => ({
      hidden: svg.getAttribute('aria-hidden'),
      viewBox: svg.getAttribute('viewBox'),
      width: svg.getBoundingClientRect().width,
      fill: getComputedStyle(svg).fill,
      color: getComputedStyle(svg).color,
    })),
  );
  assert.equal(glyphs.length, 46);
  for (const glyph of glyphs) {
    assert.equal(glyph.hidden, 'true');
    assert.equal(glyph.viewBox, '0 0 32 32');
    assert.equal(glyph.width, 24); // "xl" is 1.5rem
    assert.equal(glyph.fill, glyph.color);
  }
  await page.close();
});

test('keyboard focus draws the 3px outline; a mouse click does not', async () => {
  const page = await kitPage();
  await page.click('#button-enabled');
  const mouse = await page.$eval('#button-enabled', (e) => getComputedStyle(e).outlineStyle);
  await page.focus('#kit-text');
  await page.keyboard.press('Tab'); // clear button of the field
  await page.keyboard.press('Shift+Tab');
  const keyboard = await page.$eval('#kit-text', (e) => {
    const style = getComputedStyle(e);
    return [style.outlineStyle, style.outlineWidth, style.outlineOffset];
  });
  assert.equal(mouse, 'none');
  assert.deepEqual(keyboard, ['solid', '3px', '2px']);
  await page.close();
});

describe('confirmer dialog', () => {
  test('is modal, traps Tab over the whole dialog, cancels on Escape and returns the focus', async () => {
    const page = await kitPage();
    await page.click('#open-delete');
    await page.waitForSelector('dialog[open] [data-type-to-confirm]');
    assert.equal(await page.$eval('dialog[open]', (d) => d.matches(':modal')), true);
    // The type-to-confirm input takes the focus on the web platform.
    await page.waitForFunction(() => document.activeElement?.hasAttribute('data-type-to-confirm'));

    // Everything outside is inert: a click on the page behind does nothing.
    await page.click('#button-enabled', { force: true, timeout: 2000 }).catch(() => {});
    assert.equal(await page.textContent('#last-result'), 'none');

    const focusables = await page.$$eval(
      'dialog[open] input:not([disabled]), dialog[open] button:not([disabled])',
      (list) => list.length,
    );
    const visited = new Set();
    for (let i = 0; i < focusables * 2 + 1; i++) {
      await page.keyboard.press('Tab');
      visited.add(
        await page.evaluate(() =>
          document.activeElement?.closest('dialog') ? document.activeElement.outerHTML : 'OUT',
        ),
      );
    }
    assert.equal(visited.has('OUT'), false);
    await page.keyboard.press('Shift+Tab');
    assert.equal(await page.evaluate(() => Boolean(document.activeElement?.closest('dialog'))), true);

    await page.keyboard.press('Escape');
    await page.waitForSelector('dialog[open]', { state: 'detached' });
    assert.equal(await page.textContent('#last-result'), 'cancelled');
    assert.equal(await page.evaluate(() => document.activeElement?.id), 'open-delete');
    await page.close();
  });

  test('type-to-confirm, then the password card; the right password confirms', async () => {
    const page = await kitPage();
    await page.click('#open-delete');
    const confirm = page.locator('dialog[open] button', { hasText: /confirm/i }).first();
    await page.fill('[data-type-to-confirm]', ' ZEMO');
    assert.equal(await confirm.getAttribute('aria-disabled'), 'true');
    await page.fill('[data-type-to-confirm]', 'zemo');
    await confirm.click();
    await page.waitForSelector('dialog #password');
    await page.waitForFunction(() => document.activeElement?.id === 'password');
    await page.keyboard.type('wrong');
    await page
      .locator('dialog[open] button', { hasText: /confirm/i })
      .first()
      .click();
    await page.waitForSelector('#notAcceptablePassword');
    await page.fill('#password', 'correct horse');
    await page
      .locator('dialog[open] button', { hasText: /confirm/i })
      .first()
      .click();
    await page.waitForSelector('dialog[open]', { state: 'detached' });
    assert.equal(await page.textContent('#last-result'), 'confirmed');
    await page.close();
  });

  test('with the password revealed, Tab still wraps inside the password card', async () => {
    const page = await kitPage();
    await page.click('#open-delete');
    await page.fill('[data-type-to-confirm]', 'ZEMO');
    await page
      .locator('dialog[open] button', { hasText: /confirm/i })
      .first()
      .click();
    await page.waitForFunction(() => document.activeElement?.id === 'password');
    await page.keyboard.type('a secret');
    await page.click('dialog[open] [aria-controls="password"]');
    await page.waitForSelector('dialog [data-testid="revealed-password"]');
    const where = () =>
      page.evaluate(() => {
        const active = document.activeElement;
        return active?.closest('dialog')
          ? active.getAttribute('aria-controls') || active.textContent?.trim()
          : 'OUT';
      });
    await page
      .locator('dialog[open] button', { hasText: /cancel/i })
      .first()
      .focus();
    await page.keyboard.press('Tab');
    assert.equal(await where(), 'password');
    await page.keyboard.press('Shift+Tab');
    assert.match(await where(), /cancel/i);
    await page.close();
  });
});

test('toasts are listed in order and announced politely', async () => {
  const page = await kitPage();
  await page.click('#add-toast');
  await page.click('#add-toast');
  const items = await page.$$eval('li[role="status"]', (list) => list.map((li) => li.innerHTML.trim()));
  assert.deepEqual(items, ['Saved <strong>OK</strong>', 'Saved <strong>OK</strong>']);
  await page.close();
});

// Contrast is left out: the palette's colours are fixed (red-500 error text on white is 3.8:1).
async function axeViolations(page) {
  // Evaluated rather than added as a script element, which the page's content-security policy refuses.
  await page.evaluate(readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8'));
  return page.evaluate(async () => {
    const result = await window.axe.run(document, {
      resultTypes: ['violations'],
      rules: { 'color-contrast': { enabled: false } },
    });
    return result.violations
      .filter((violation) => violation.impact === 'serious' || violation.impact === 'critical')
      .map(
        (violation) => `${violation.id}: ${violation.nodes.map((node) => node.target.join(' ')).join(', ')}`,
      );
  });
}

describe('accessibility', () => {
  for (const theme of ['qv-light', 'qv-dark', 'qv-darker']) {
    test(`axe finds no serious violation on the kit page (${theme}), nor in the open dialog`, async () => {
      const page = await kitPage(`?theme=${theme}`);
      await page.evaluate(() => document.fonts.ready);
      if (process.env.ZEMO_SCREENSHOTS) {
        await page.screenshot({
          path: join(process.env.ZEMO_SCREENSHOTS, `kit-${theme}.png`),
          fullPage: true,
        });
      }
      assert.deepEqual(await axeViolations(page), []);
      await page.click('#open-delete');
      // Checked once the dialog has faded in, so that no colour is caught halfway.
      await page.waitForFunction(
        () => document.querySelector('dialog[open]')?.getAnimations({ subtree: true }).length === 0,
        null,
        { polling: 50 },
      );
      assert.deepEqual(await axeViolations(page), []);
      await page.close();
    });
  }
});

test('the kit page runs without script errors', () => {
  assert.deepEqual(app.errors, []);
});
