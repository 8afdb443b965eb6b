// Page side of list_scroll_e2e.mjs, injected at document start: unlocks, then watches while the test turns the
// wheel and presses Tab from outside (real X input), and reports where the grid and the focus went. The test
// answers by making the files args.wheelDone and args.keysDone (the page polls for them).
(() => {
  const args = window.__zemoE2EArgs ?? {};
  const invoke = (command, payload = {}) => window.hostBridge.invoke(command, payload);
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const frame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));
  const errors = [];
  window.addEventListener('error', (event) => errors.push(String(event.message)));
  window.addEventListener('unhandledrejection', (event) =>
    errors.push(String(event.reason?.message ?? event.reason)),
  );

  async function waitFor(test, timeout = 60000) {
    const until = performance.now() + timeout;
    for (;;) {
      const found = test();
      if (found) {
        return found;
      }
      if (performance.now() > until) {
        throw new Error('timed out waiting for the page');
      }
      await sleep(20);
    }
  }

  const grid = () => document.querySelector('[data-testid="token-grid"]');
  const nameOf = (card) => card?.querySelector('[data-testid="token-name"]')?.textContent.trim() ?? null;
  const focusedCard = () => {
    const element = document.activeElement;
    return (
      element?.closest('[data-token-id]') ?? element?.parentElement?.querySelector(':scope > [data-token-id]')
    );
  };

  /** The named card as the user sees it: drawn, wholly inside the grid's box, with its code. */
  function cardState(name) {
    const card = [...grid().querySelectorAll('[data-token-id]')].find((each) => nameOf(each) === name);
    if (!card) {
      return { drawn: false };
    }
    const box = card.parentElement.getBoundingClientRect();
    const view = grid().getBoundingClientRect();
    return {
      drawn: true,
      onScreen: box.left >= view.left - 0.5 && box.right <= view.right + 0.5,
      name: nameOf(card),
      code: card.querySelector('[data-testid="token-code"]')?.textContent.replace(/\s/g, ''),
      at: Date.now(),
    };
  }

  const scrollState = () => ({
    left: Math.abs(grid().scrollLeft),
    max: grid().scrollWidth - grid().clientWidth,
    gridWidth: grid().getBoundingClientRect().width,
    pageWidth: document.documentElement.scrollWidth,
    windowWidth: window.innerWidth,
  });

  async function until(path) {
    while (!(await invoke('files.exists', { path }))) {
      await sleep(100);
    }
  }

  async function run() {
    const input = await waitFor(() => document.querySelector('#passwordInput'));
    input.focus();
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, args.password);
    input.dispatchEvent(new Event('input', { bubbles: true }));
    await frame();
    document.querySelector('#passwordContinue').click();
    await waitFor(() => grid()?.querySelector('[data-token-id]'));
    await sleep(500);
    const atStart = scrollState();
    await invoke('e2e.report', { phase: 'wheel', ...atStart });
    // Where the wheel has taken the grid, as it goes.
    let reported = atStart.left;
    const watch = setInterval(() => {
      const now = scrollState();
      if (now.left !== reported) {
        reported = now.left;
        void invoke('e2e.report', { phase: 'wheel', ...now });
      }
    }, 100);
    await until(args.wheelDone);
    clearInterval(watch);
    const wheel = {
      ...scrollState(),
      card: cardState(args.lastName),
      start: atStart,
    };

    // Back to the start, the focus in the search field: from there only Tab.
    grid().scrollTo({ left: 0, behavior: 'instant' });
    document.querySelector('#search\\.searchTerm').focus();
    await sleep(500);
    // The last card as it stands once the focus has come to it (the keys may go on past it).
    let keys = null;
    // Where the focus went last, to tell where it left the cards.
    const trail = [];
    let moves = 0;
    // How far the keys have come, so that the test does not run ahead of the page: told every 100 ms rather than on
    // each move, so that the reports do not load the page that is being measured.
    let reportedMoves = 0;
    const movesWatch = setInterval(() => {
      if (moves !== reportedMoves) {
        reportedMoves = moves;
        void invoke('e2e.report', { phase: 'keys', reached: Boolean(keys?.card), moves });
      }
    }, 100);
    document.addEventListener('focusin', (event) => {
      trail.push(nameOf(focusedCard()) ?? `${event.target.tagName}#${event.target.id}`);
      trail.splice(0, trail.length - 12);
      moves += 1;
      if (!keys && nameOf(focusedCard()) === args.lastName) {
        keys = { focused: args.lastName };
        void frame()
          .then(frame)
          .then(() => {
            keys.card = cardState(args.lastName);
            return invoke('e2e.report', { phase: 'keys', reached: true });
          });
      }
    });
    await invoke('e2e.report', { phase: 'keys', reached: false, moves });
    await until(args.keysDone);
    clearInterval(movesWatch);
    await sleep(300);
    return {
      wheel,
      keys: keys ?? {
        focused: nameOf(focusedCard()),
        trail,
        card: cardState(args.lastName),
      },
    };
  }

  async function main() {
    let outcome;
    try {
      outcome = { done: true, ok: true, result: await run(), errors };
    } catch (error) {
      outcome = {
        done: true,
        ok: false,
        error: String(error?.message ?? error),
        html: document.body?.innerText?.slice(0, 2000),
      };
    }
    await invoke('e2e.report', outcome);
    await invoke('e2e.quit');
  }

  if (document.readyState === 'loading') {
    document.addEventListener('DOMContentLoaded', () => void main());
  } else {
    void main();
  }
})();
