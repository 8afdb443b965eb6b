// In-page probe of the benchmarks, run before the application's own scripts (Chromium and the desktop host alike).
// It drives the real page as a user would — typing is a value change plus an input event, a press is a click — and
// times what the user waits for: from the action to the next frame drawn after its result is on the page.
(() => {
  const PBKDF2_ITERATIONS = 600002;
  /** How long the page is left idle before a settled memory figure; no collection is forced. */
  const SETTLE_MS = 10000;

  // ----- clock: the code period can be moved forward without waiting for it -----
  const realNow = Date.now.bind(Date);
  let clockOffset = 0;
  Date.now = () => realNow() + clockOffset;

  // The codes refresh in the shared timer's interval tick that first sees a new period; that tick's start is
  // where the refresh begins.
  let periodWatch = null;
  const realSetInterval = window.setInterval.bind(window);
  window.setInterval = (handler, timeout, ...rest) => {
    if (typeof handler !== 'function') {
      return realSetInterval(handler, timeout, ...rest);
    }
    return realSetInterval(
      function tick(...args) {
        const start = performance.now();
        handler.apply(this, args);
        const watch = periodWatch;
        if (watch && Date.now() >= watch.at) {
          periodWatch = null;
          watch.ticked(start);
        }
      },
      timeout,
      ...rest,
    );
  };

  // ----- PBKDF2 runs, on the page's own crypto and in the application's derivation workers -----
  let derivations = 0;
  const subtle = crypto.subtle;
  for (const name of ['deriveBits', 'deriveKey']) {
    const original = subtle[name].bind(subtle);
    subtle[name] = (algorithm, ...rest) => {
      if (algorithm?.name === 'PBKDF2') {
        derivations += 1;
      }
      return original(algorithm, ...rest);
    };
  }
  if (typeof Worker === 'function') {
    const post = Worker.prototype.postMessage;
    Worker.prototype.postMessage = function postMessage(message, ...rest) {
      if (message?.op === 'pbkdf2') {
        derivations += 1;
      }
      return post.call(this, message, ...rest);
    };
  }
  const rawDeriveBits = subtle.deriveBits.bind(subtle);

  /** One 600,002-iteration PBKDF2-HMAC-SHA256 in this page, not counted: the floor the figures are set against. */
  async function pbkdf2Once() {
    const material = await subtle.importKey(
      'raw',
      new TextEncoder().encode('benchmark floor'),
      'PBKDF2',
      false,
      ['deriveBits'],
    );
    const salt = crypto.getRandomValues(new Uint8Array(16));
    const started = performance.now();
    await rawDeriveBits(
      { name: 'PBKDF2', hash: 'SHA-256', salt, iterations: PBKDF2_ITERATIONS },
      material,
      256,
    );
    return performance.now() - started;
  }

  // ----- waiting -----
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  /** After the next frame has been drawn. */
  const drawn = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));

  /** Resolves as soon as the test holds (checked on every change of the page). */
  function waitFor(test, timeout = 600000) {
    const check = typeof test === 'string' ? () => document.querySelector(test) : test;
    return new Promise((resolve, reject) => {
      const found = check();
      if (found) {
        resolve(found);
        return;
      }
      const observer = new MutationObserver(() => {
        const value = check();
        if (value) {
          observer.disconnect();
          clearTimeout(timer);
          resolve(value);
        }
      });
      const timer = setTimeout(() => {
        observer.disconnect();
        reject(new Error(`timed out waiting for ${typeof test === 'string' ? test : 'the page'}`));
      }, timeout);
      observer.observe(document, { subtree: true, childList: true, attributes: true, characterData: true });
    });
  }

  /**
   * Waits until the page's thread has been free for `window` ms (no task longer than 50 ms); resolves with the
   * milliseconds from `since` to the end of the last long task.
   */
  async function idle(since = performance.now(), window = 600) {
    let last = performance.now();
    let busyUntil = last;
    for (;;) {
      await sleep(10);
      const now = performance.now();
      if (now - last > 50) {
        busyUntil = now;
      }
      last = now;
      if (now - busyUntil >= window) {
        return Math.max(0, busyUntil - since);
      }
    }
  }

  /** Milliseconds from an action to its result laid out (`work`) and to the next frame drawn (`frame`). */
  function timed(action) {
    return new Promise((resolve) => {
      const start = performance.now();
      action();
      setTimeout(() => {
        void document.body.offsetHeight;
        const work = performance.now() - start;
        requestAnimationFrame(() => setTimeout(() => resolve({ work, frame: performance.now() - start })));
      }, 0);
    });
  }

  // ----- acting as a user -----
  function setValue(input, text) {
    input.focus();
    Object.getOwnPropertyDescriptor(Object.getPrototypeOf(input), 'value').set.call(input, text);
    input.dispatchEvent(new Event('input', { bubbles: true }));
  }

  async function fill(selector, text) {
    setValue(await waitFor(selector), text);
    await drawn();
  }

  /** An enabled button, once it is there. */
  async function enabled(selector) {
    return waitFor(() => {
      const button = document.querySelector(selector);
      return button && !button.disabled ? button : null;
    });
  }

  // Cards of the list only: the add flow shows a sample card of its own.
  const LIST_CARD = '[data-testid="token-grid"] [data-token-id]';
  const cards = () => document.querySelectorAll(LIST_CARD);
  const cardNamed = (name) =>
    [...cards()].find(
      (card) => card.querySelector('[data-testid="token-name"]')?.textContent.trim() === name,
    );
  const editButtonOf = (card) => card.parentElement.querySelector('[data-testid="token-edit"]');

  function randomKey() {
    const alphabet = 'ABCDEFGHIJKLMNOPQRSTUVWXYZ234567';
    return Array.from(crypto.getRandomValues(new Uint8Array(26)), (byte) => alphabet[byte % 32]).join('');
  }

  const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

  // ----- the measured steps -----
  async function unlock(password) {
    await fill('#passwordInput', password);
    const submit = await enabled('#passwordContinue');
    await idle();
    const before = derivations;
    const start = performance.now();
    submit.click();
    await waitFor(LIST_CARD);
    await drawn();
    const unlockMs = performance.now() - start;
    // What the first screen holds in the frame the unlock is timed to: the cards and the brand images in them.
    const cardsDrawn = cards().length;
    const brandImagesDrawn = document.querySelectorAll(
      `${LIST_CARD} [data-testid="token-brand"] > svg`,
    ).length;
    const busyAfter = await idle(start + unlockMs);
    return {
      unlock: unlockMs,
      busyAfterUnlock: busyAfter,
      pbkdf2Unlock: derivations - before,
      cardsDrawn,
      brandImagesDrawn,
    };
  }

  /** Back from the edit view: the list is mounted again. */
  async function mountOnce() {
    editButtonOf(await waitFor(LIST_CARD)).click();
    await waitFor('[data-testid="edit-view"]');
    const back = await enabled('#edit\\.back');
    await idle();
    const start = performance.now();
    back.click();
    await waitFor(LIST_CARD);
    await drawn();
    return performance.now() - start;
  }

  /** Moves the clock to just before the next code period and times the refresh that period start brings. */
  async function refreshOnce() {
    await idle();
    const grid = () => document.querySelector('[data-testid="token-grid"]');
    const versionBefore = grid()?.dataset.tokensVersion;
    const now = Date.now();
    const at = Math.ceil((now + 1000) / 30000) * 30000;
    clockOffset += at - 150 - now;
    for (;;) {
      const start = await new Promise((resolve) => {
        periodWatch = { at, ticked: resolve };
      });
      await new Promise((resolve) => setTimeout(resolve, 0));
      void document.body.offsetHeight;
      if (grid()?.dataset.tokensVersion !== versionBefore) {
        await drawn();
        return performance.now() - start;
      }
      if (performance.now() - start > 5000) {
        throw new Error('no refresh at the period start');
      }
    }
  }

  /** A keystroke in the search field to the next frame, beside a frame with nothing to do just before it. */
  async function searchOnce(text) {
    const field = await waitFor('#search\\.searchTerm');
    await idle(performance.now(), 200);
    const bare = (await timed(() => undefined)).frame;
    await idle(performance.now(), 200);
    return { search: (await timed(() => setValue(field, text))).frame, bare };
  }

  /**
   * Frames longer than 34 ms (two frames at 60 Hz) while a box is scrolled on by `step` px every frame for
   * `frames` frames (or to its end), and the longest frame.
   */
  async function scrollFramesOf(box, frames = 240, step = 60) {
    box.scrollTo({ left: 0, behavior: 'instant' });
    await drawn();
    await idle(performance.now(), 300);
    const onward = getComputedStyle(box).direction === 'rtl' ? -1 : 1;
    const gaps = [];
    await new Promise((resolve) => {
      let last = null;
      const tick = (now) => {
        if (last !== null) {
          gaps.push(now - last);
        }
        last = now;
        const end = box.scrollWidth - box.clientWidth;
        if (gaps.length >= frames || Math.abs(box.scrollLeft) >= end - 1) {
          resolve();
          return;
        }
        box.scrollBy({ left: onward * step, behavior: 'instant' });
        requestAnimationFrame(tick);
      };
      requestAnimationFrame(tick);
    });
    box.scrollTo({ left: 0, behavior: 'instant' });
    await drawn();
    return {
      long: gaps.filter((gap) => gap > 34).length,
      longest: Math.max(0, ...gaps),
      frames: gaps.length,
    };
  }

  /**
   * The list scrolled on frame after frame, beside a plain scrolling box of the same size and width laid over it
   * in the same page (taken in turns, twice each): the frames over 34 ms of each.
   */
  async function scrollFrames() {
    const grid = await waitFor('[data-testid="token-grid"]');
    const box = grid.getBoundingClientRect();
    const plain = document.createElement('div');
    Object.assign(plain.style, {
      position: 'fixed',
      left: `${box.left}px`,
      top: `${box.top}px`,
      width: `${box.width}px`,
      height: `${box.height}px`,
      overflowX: 'auto',
      overflowY: 'hidden',
      zIndex: '1000',
      background: 'white',
    });
    const content = document.createElement('div');
    Object.assign(content.style, {
      width: `${grid.scrollWidth}px`,
      height: '100%',
      background: '#eee',
    });
    plain.append(content);
    const totals = { list: { long: 0, longest: 0 }, plain: { long: 0, longest: 0 } };
    const add = (into, figures) => {
      into.long += figures.long;
      into.longest = Math.max(into.longest, figures.longest);
    };
    for (let round = 0; round < 2; round += 1) {
      add(totals.list, await scrollFramesOf(grid));
      document.body.append(plain);
      add(totals.plain, await scrollFramesOf(plain));
      plain.remove();
    }
    await idle();
    return {
      scrollLongFrames: totals.list.long,
      scrollLongestFrame: totals.list.longest,
      plainLongFrames: totals.plain.long,
      plainLongestFrame: totals.plain.longest,
    };
  }

  /**
   * Scrolls the list a screenful at a time until it stops moving, and back. Says how many distinct cards were
   * drawn on the way and whether the scroll area's end was reached: only what it saw, not that every card was.
   */
  async function scrollThrough() {
    const grid = await waitFor('[data-testid="token-grid"]');
    const start = performance.now();
    const seen = new Set();
    const note = () => cards().forEach((card) => seen.add(card.dataset.tokenId));
    note();
    let reachedEnd = false;
    for (let left = grid.clientWidth; ; left += grid.clientWidth) {
      const before = grid.scrollLeft;
      grid.scrollTo({ left, behavior: 'instant' });
      await drawn();
      await drawn();
      note();
      if (grid.scrollLeft + grid.clientWidth >= grid.scrollWidth - 1) {
        reachedEnd = true;
        break;
      }
      if (grid.scrollLeft <= before) {
        break;
      }
    }
    grid.scrollTo({ left: 0, behavior: 'instant' });
    await drawn();
    await idle();
    return {
      scrollThrough: performance.now() - start,
      cardsSeenScrolling: seen.size,
      scrollReachedEnd: reachedEnd,
    };
  }

  /** Typing into a field as the views listen to it: input, then key-up and change. */
  async function type(selector, text) {
    const input = await waitFor(selector);
    setValue(input, text);
    input.dispatchEvent(new KeyboardEvent('keyup', { bubbles: true }));
    input.dispatchEvent(new Event('change', { bubbles: true }));
    await drawn();
  }

  /** Routes of the test build only; without them the steps that need them are left out. */
  const testNavigate = (path) => {
    if (typeof window.zemoTestNavigate !== 'function') {
      return false;
    }
    window.zemoTestNavigate(path);
    return true;
  };

  /** From opening the export's QR pages to the first code drawn; then back to the list. */
  async function exportFirstPage() {
    await idle();
    const start = performance.now();
    if (!testNavigate('/exportgoogle/qrcodes')) {
      return {};
    }
    await waitFor('[data-testid="export-qrcode"] svg');
    await drawn();
    const exportFirstPageMs = performance.now() - start;
    const label = document.querySelector('[data-testid="export-page-label"]')?.textContent.trim();
    testNavigate('/');
    await waitFor(LIST_CARD);
    await idle();
    return { exportFirstPage: exportFirstPageMs, exportPages: Number(label?.split('/')[1]) };
  }

  /** A change of password through its view, from the confirmation to the settings shown after it. */
  async function changePassword(password, next) {
    if (!testNavigate('/passwordchange')) {
      return {};
    }
    await type('#previousPassword', password);
    await type('#newPassword', next);
    await type('#newPasswordConfirm', next);
    (await enabled('#passwordChange\\.change')).click();
    const confirm = await waitFor(() =>
      [...document.querySelectorAll('dialog button')].find(
        (button) => button.textContent.trim() === 'Change password',
      ),
    );
    await idle();
    const before = derivations;
    const start = performance.now();
    confirm.click();
    // Done when the settings show; refused when the view says so in a danger toast and stays.
    const refusal = () => document.querySelector('[role="status"].qv-pill-danger');
    const ended = await waitFor(() => document.querySelector('[data-path="/settings"]') ?? refusal());
    await drawn();
    const changeMs = performance.now() - start;
    await idle();
    if (ended.matches('[role="status"]')) {
      return { passwordChangeRefused: ended.textContent.trim() };
    }
    return { passwordChange: changeMs, pbkdf2Change: derivations - before };
  }

  async function addOne(name) {
    (await enabled('#bottomBar\\.add')).click();
    await fill('#key\\.key', randomKey());
    (await enabled('#key\\.continue')).click();
    await fill('#key\\.name', name);
    const save = await enabled('#key\\.save');
    await idle();
    const before = derivations;
    const start = performance.now();
    save.click();
    await waitFor(() => cardNamed(name));
    await drawn();
    const addMs = performance.now() - start;
    await idle();
    return { add: addMs, pbkdf2Add: derivations - before };
  }

  async function renameOne(from, to) {
    editButtonOf(await waitFor(() => cardNamed(from))).click();
    await waitFor('[data-testid="edit-view"]');
    await fill('#key\\.name', to);
    const save = await enabled('#edit\\.save');
    await idle();
    const before = derivations;
    const start = performance.now();
    save.click();
    await waitFor(() => cardNamed(to));
    await drawn();
    const renameMs = performance.now() - start;
    await idle();
    return { rename: renameMs, pbkdf2Rename: derivations - before };
  }

  /**
   * One benchmark session on a page that shows the password prompt of an existing vault. `memory(label)` answers
   * the page process's memory in KiB at that moment; `held(label)`, where the engine can be made to collect, the
   * same after a full collection: what the page holds, without the garbage it has not collected yet.
   * `progress(figures)`, when given, hears the figures so far after every step (a session cut short still tells
   * how far it got).
   */
  async function session({ password, rounds = 5 }, { memory, held, progress = () => undefined }) {
    await waitFor('#passwordInput');
    await drawn();
    await idle();
    const memoryPrompt = await memory('prompt');
    // The same once the page has been left idle: what the engine's own collection brings it down to.
    await sleep(SETTLE_MS);
    const memoryPromptSettled = await memory('prompt, settled');
    const memoryPromptHeld = held ? await held('prompt, held') : undefined;
    const floors = [];
    for (let run = 0; run < 3; run += 1) {
      floors.push(await pbkdf2Once());
    }
    const figures = { floor: median(floors), memoryPrompt, memoryPromptSettled, memoryPromptHeld };
    // A step that fails ends the session with what the others measured, and names what failed.
    const step = async (label, work) => {
      if (figures.failed) {
        return;
      }
      try {
        Object.assign(figures, await work());
      } catch (error) {
        figures.failed = `${label}: ${error?.message ?? error}`;
      }
      await progress(figures);
    };
    await step('unlock', () => unlock(password));
    await step('memory unlocked', async () => ({ memoryUnlocked: await memory('unlocked') }));
    const repeated = async (count, once) => {
      const samples = [];
      for (let round = 0; round < count; round += 1) {
        samples.push(await once(round));
      }
      return median(samples);
    };
    await step('mount', async () => ({ mount: await repeated(Math.min(rounds, 3), mountOnce) }));
    await step('refresh', async () => ({ refresh: await repeated(rounds, refreshOnce) }));
    const texts = ['a', 'ac', 'acc', 'b', 'bank', '', 'g', 'git', ''];
    const searches = rounds >= 5 ? texts : ['a', 'ac', ''];
    await step('search', async () => {
      const runs = [];
      for (const text of searches) {
        runs.push(await searchOnce(text));
      }
      const search = median(runs.map((run) => run.search));
      const bareFrame = median(runs.map((run) => run.bare));
      return { search, bareFrame, searchToBare: search / bareFrame };
    });
    // Sorts first, so that the card is on screen; the name matches a brand.
    await step('add', () => addOne('0 GitHub bench'));
    await step('rename', () => renameOne('0 GitHub bench', '0 GitLab bench'));
    await step('memory after the changes', async () => ({ memoryEnd: await memory('end') }));
    await step('memory settled', async () => {
      await sleep(SETTLE_MS);
      return { memoryEndSettled: await memory('end, settled') };
    });
    if (held) {
      await step('memory held', async () => ({ memoryEndHeld: await held('end, held') }));
    }
    await step('scrolling', scrollFrames);
    await step('scrolling through', scrollThrough);
    await step('memory scrolled', async () => ({ memoryScrolled: await memory('scrolled') }));
    await step('first QR page', exportFirstPage);
    await step('change of password', () => changePassword(password, `${password} changed`));
    return figures;
  }

  window.zemoBench = {
    session,
    exportFirstPage,
    changePassword,
    unlock,
    addOne,
    renameOne,
    pbkdf2Once,
    waitFor,
    drawn,
    idle,
    scrollFrames,
    searchOnce,
  };
})();
