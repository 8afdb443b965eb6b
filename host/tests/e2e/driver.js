// Injected by the end-to-end host at document start (after the page bridge): drives the real page like a user
// would and reports through the e2e.* test commands. window.__zemoE2EArgs = { scenario, phase, ... }.
(() => {
  const args = window.__zemoE2EArgs ?? {};
  // Test builds take the sync server's root from here; it must be set before the page's own scripts run.
  if (args.syncRoot) {
    window.__zemoSyncRoot = args.syncRoot;
  }
  const PASSWORD = 'correct horse battery';
  const invoke = (command, payload = {}) => window.hostBridge.invoke(command, payload);

  // What the page logs and throws, kept for the reports.
  const consoleLines = [];
  const pageErrors = [];
  for (const level of ['log', 'info', 'warn', 'error']) {
    const original = console[level].bind(console);
    console[level] = (...items) => {
      consoleLines.push({
        level,
        text: items.map((item) => (item instanceof Error ? item.message : String(item))).join(' '),
      });
      original(...items);
    };
  }
  window.addEventListener('error', (event) => pageErrors.push(String(event.message)));
  // Anything the asset scheme's content-security policy refuses is a fault of the page like an exception.
  document.addEventListener('securitypolicyviolation', (event) =>
    pageErrors.push(`Content Security Policy refused ${event.effectiveDirective} ${event.blockedURI}`),
  );
  window.addEventListener('unhandledrejection', (event) =>
    pageErrors.push(String(event.reason?.message ?? event.reason)),
  );

  // PBKDF2 runs, counted on both entry points the page may use and as requests to its derivation workers.
  const subtle = crypto.subtle;
  let pbkdf2Runs = 0;
  for (const name of ['deriveBits', 'deriveKey']) {
    const original = subtle[name].bind(subtle);
    subtle[name] = (algorithm, ...rest) => {
      if (algorithm?.name === 'PBKDF2') {
        pbkdf2Runs += 1;
      }
      return original(algorithm, ...rest);
    };
  }
  const post = Worker.prototype.postMessage;
  Worker.prototype.postMessage = function postMessage(message, ...rest) {
    if (message?.op === 'pbkdf2') {
      pbkdf2Runs += 1;
    }
    return post.call(this, message, ...rest);
  };

  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const frame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));

  async function waitFor(selector, timeout = 20000) {
    const until = performance.now() + timeout;
    for (;;) {
      const found = document.querySelector(selector);
      if (found) {
        return found;
      }
      if (performance.now() > until) {
        throw new Error(`timed out waiting for ${selector}`);
      }
      await sleep(20);
    }
  }

  async function fill(selector, text) {
    const input = await waitFor(selector);
    input.focus();
    Object.getOwnPropertyDescriptor(Object.getPrototypeOf(input), 'value').set.call(input, text);
    input.dispatchEvent(new Event('input', { bubbles: true }));
    await frame();
  }

  async function click(selector) {
    const target = await waitFor(selector);
    for (let tries = 0; target.disabled && tries < 100; tries += 1) {
      await sleep(20);
    }
    target.click();
    await frame();
  }

  const LIST = '[data-testid="empty-list"], [data-testid="token-grid"]';
  // Cards of the list only: the password prompt draws sample cards out of sight while a password is typed.
  const LIST_CARD = '[data-testid="token-grid"] [data-token-id]';
  const LIST_NAME = '[data-testid="token-grid"] [data-testid="token-name"]';
  const heading = () => document.querySelector('h2')?.textContent.trim() ?? '';

  async function createVault(hint, password = PASSWORD) {
    await waitFor('#passwordInput');
    const title = heading();
    await fill('#passwordInput', password);
    await fill('#passwordConfirmInput', password);
    await click('#passwordContinue');
    if (hint) {
      await fill('#passwordHintInput', hint);
    }
    await click('#passwordContinue');
    await waitFor(LIST);
    return title;
  }

  async function unlock(password) {
    await waitFor('#passwordInput');
    await fill('#passwordInput', password);
    await click('#passwordContinue');
  }

  async function addToken(name, key) {
    await click('#bottomBar\\.add');
    await fill('#key\\.key', key);
    await click('#key\\.continue');
    await fill('#key\\.name', name);
    await click('#key\\.save');
    await waitFor('[data-testid="token-grid"]');
  }

  // Opens a collapsed section of the settings view by its title.
  async function expandSection(title) {
    const open = [...document.querySelectorAll('button[aria-expanded="false"]')].find(
      (button) => button.textContent.trim() === `Open ${title}...`,
    );
    if (!open) {
      throw new Error(`no section ${title}`);
    }
    open.click();
    await frame();
  }

  const cardNamed = (name) =>
    [...document.querySelectorAll(LIST_CARD)].find(
      (card) => card.querySelector('[data-testid="token-name"]')?.textContent.trim() === name,
    );
  const codeOf = (card) => card.querySelector('[data-testid="token-code"]').textContent.replace(/\s/g, '');

  // A phase that spans a reload keeps its place in sessionStorage.
  const step = (name) => sessionStorage.getItem('e2e-step') === name;
  const setStep = (name) => sessionStorage.setItem('e2e-step', name);

  const buttonNamed = (text) =>
    [...document.querySelectorAll('button')].find((button) => button.textContent.trim() === text);
  const toastTexts = () => [...document.querySelectorAll('[role="status"]')].map((toast) => toast.innerText.trim());

  // `before` sees the dialog's text just before the click.
  async function clickButton(text, before) {
    const until = performance.now() + 20000;
    while (!buttonNamed(text)) {
      if (performance.now() > until) {
        throw new Error(`timed out waiting for the button ${text}`);
      }
      await sleep(20);
    }
    before?.(document.querySelector('dialog')?.innerText ?? '');
    buttonNamed(text).click();
    await frame();
  }

  /** The toasts that appear within `ms` after `action`. */
  async function newToasts(action, ms = 3000) {
    const before = toastTexts().length;
    await action();
    const until = performance.now() + ms;
    while (toastTexts().length <= before && performance.now() < until) {
      await sleep(50);
    }
    await sleep(200);
    return toastTexts().slice(before);
  }

  // Imports the chosen backup (the host answers the file chooser) and returns the names then listed.
  async function importChosenBackup(earlierPassword) {
    let question = '';
    window.zemoTestNavigate('/testing/backup');
    await waitFor('#backup\\.import');
    // The chooser needs the user's click: the host clicks.
    await invoke('e2e.click', { selector: '#backup\\.import' });
    if (earlierPassword) {
      await waitFor('dialog #password');
      await fill('dialog #password', earlierPassword);
      await clickButton('Confirm');
    }
    await clickButton('Import these records', (dialogText) => (question = dialogText));
    await waitFor('[data-testid="token-grid"]');
    await sleep(300);
    const names = [...document.querySelectorAll(LIST_NAME)].map((name) => name.textContent.trim());
    return { question, names, toasts: toastTexts() };
  }

  const scenarios = {
    // Writes (first run) and reads back (after a reload, the prompt knows the vault) in one host run.
    async storage() {
      if (args.phase === 'large') {
        // A file of several answer parts, read through the bridge as the storage driver reads one.
        const bytes = new Uint8Array(await window.hostBridge.invoke('files.readTextFile', { path: args.path }));
        const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', bytes));
        return { size: bytes.byteLength, sha256: Array.from(digest, (byte) => byte.toString(16).padStart(2, '0')).join('') };
      }
      if (args.phase === 'large-write') {
        // Written by the page's own writeTextFile, as the storage driver writes a data file.
        const text = 'a'.repeat(args.pad) + args.unit.repeat(args.repeat);
        await window.__zemoHostCommands.files.writeTextFile(args.path, text, { append: false });
        return { length: text.length };
      }
      if (args.phase === 'default') {
        return { title: await createVault(null) };
      }
      if (!step('reloaded')) {
        const title = await createVault(null);
        setStep('reloaded');
        sessionStorage.setItem('e2e-first-title', title);
        location.reload();
        return null;
      }
      await waitFor('#passwordInput');
      const titleAfterReload = heading();
      await unlock(PASSWORD);
      await waitFor(LIST);
      return { title: sessionStorage.getItem('e2e-first-title'), titleAfterReload };
    },

    async startup() {
      if (args.phase === 'first') {
        return { title: await createVault(args.hint) };
      }
      await waitFor('#passwordInput');
      const title = heading();
      await unlock('not the password');
      await waitFor('#invalidPassword');
      const listAfterWrong = document.querySelector(LIST) !== null;
      await unlock(PASSWORD);
      await waitFor(LIST);
      return { title, listAfterWrong };
    },

    async tokens() {
      await createVault(null);
      await addToken(args.name, args.key);
      let card = await waitFor(LIST_CARD);
      card = cardNamed(args.name) ?? card;
      const before = Date.now();
      const shown = codeOf(card);
      const after = Date.now();
      // The host clicks, so WebKit sees a user gesture as it would for a real click.
      await invoke('e2e.click', { selector: `[data-token-id="${card.dataset.tokenId}"]` });
      const clickedAt = Date.now();
      let clipboard = null;
      let clipboardError = null;
      for (let tries = 0; tries < 50; tries += 1) {
        await sleep(50);
        try {
          clipboard = await invoke('e2e.clipboard');
          if (clipboard) break;
        } catch (error) {
          clipboardError = String(error?.message ?? error);
        }
      }
      await sleep(300); // let the copied state draw before the picture
      await invoke('e2e.snapshot', { path: args.snapshot });
      return {
        name: cardNamed(args.name) ? args.name : null,
        shown,
        before,
        after,
        clickedAt,
        clipboard,
        clipboardError,
      };
    },

    // Two hosts, two data folders, one access key: A adds a token once B listens; B waits for it to be listed.
    async sync() {
      await createVault(null);
      await click('#bottomBar\\.sync');
      await waitFor('[data-testid="sync-status"]');
      [...document.querySelectorAll('button[aria-expanded="false"]')]
        .find((button) => button.textContent.includes('Open'))
        ?.click();
      await frame();
      await fill('#key\\.key', args.accessKey);
      await sleep(700);
      await click('input[name="sync.enabled"][value="1"]');
      const until = performance.now() + 30000;
      while (!document.body.innerText.includes('Syncing normally')) {
        if (performance.now() > until) {
          throw new Error('sync did not start');
        }
        await sleep(50);
      }
      await click('#bottomBar\\.list');
      await waitFor(LIST);
      const listening = async () => (await (await fetch(`${args.syncRoot}/.test/streams`)).json()).streams;
      if (args.role === 'adder') {
        const wait = performance.now() + 60000;
        while ((await listening()) < 2) {
          if (performance.now() > wait) {
            throw new Error('the other device never listened');
          }
          await sleep(100);
        }
        const savedFrom = Date.now();
        await addToken(args.name, args.key);
        await sleep(2000);
        return { savedFrom };
      }
      const wait = performance.now() + 90000;
      while (!cardNamed(args.name)) {
        if (performance.now() > wait) {
          throw new Error('the token never arrived');
        }
        await sleep(20);
      }
      const listedAt = Date.now();
      await invoke('e2e.snapshot', { path: args.snapshot });
      return { listedAt, names: [...document.querySelectorAll(LIST_NAME)].map((el) => el.textContent.trim()) };
    },

    // The first instance (2.1.1) takes the offered release through the button; the instance the update
    // restarts into reports its version. A refused package ends in the failure dialog instead.
    async update() {
      const version = await invoke('application.getVersion');
      if (version !== args.installedVersion) {
        return { version, checkAfter: await invoke('updater.check') };
      }
      await createVault(null);
      const offer = 'button[title^="New version available"]';
      const button = await waitFor(offer, 30000);
      const offered = button.getAttribute('title');
      button.click();
      const confirmButton = () =>
        [...document.querySelectorAll('dialog[open] button')].find((b) => b.textContent.trim() === 'Update now');
      const until = performance.now() + 20000;
      while (!confirmButton()) {
        if (performance.now() > until) {
          throw new Error('no confirmation');
        }
        await sleep(20);
      }
      const confirmText = document.querySelector('dialog[open]').innerText;
      confirmButton().click();
      const seen = [];
      let pictured = false;
      const end = performance.now() + 60000;
      for (;;) {
        const box = document.querySelector('[data-testid="update-progress"]');
        if (box?.innerText.includes('That did not go well')) {
          const error = box.querySelector('[data-testid="update-error"]').textContent;
          if (args.snapshot) {
            await invoke('e2e.snapshot', { path: args.snapshot });
          }
          [...box.querySelectorAll('button')].find((b) => b.textContent.includes('Close')).click();
          await sleep(200);
          return { version, offered, confirmText, seen, error, offeredAgain: document.querySelector(offer) !== null };
        }
        const bar = box?.querySelector('[role="progressbar"]');
        if (bar) {
          const entry = {
            value: Number(bar.getAttribute('aria-valuenow')),
            operation: box.querySelector('p[aria-live="polite"]')?.textContent.trim() ?? '',
          };
          const last = seen[seen.length - 1];
          if (!last || last.value !== entry.value || last.operation !== entry.operation) {
            seen.push(entry);
            await invoke('e2e.report', { done: false, progress: entry, offered, confirmText });
            if (!pictured && args.snapshot && entry.value > 20 && entry.value < 90) {
              pictured = true;
              await invoke('e2e.snapshot', { path: args.snapshot });
            }
          }
        }
        if (performance.now() > end) {
          throw new Error('the update neither finished nor failed');
        }
        await sleep(20);
      }
    },

    async backup() {
      if (args.phase === 'export') {
        await createVault(null);
        for (const account of args.accounts) {
          await addToken(account.name, account.key);
        }
        window.zemoTestNavigate('/testing/backup');
        await waitFor('#backup\\.export');
        const toasts = [];
        for (let index = 0; index < args.exports; index += 1) {
          toasts.push(await newToasts(() => click('#backup\\.export')));
        }
        await click('#backup\\.exportGoogle');
        await click('#exportGoogle\\.show');
        await waitFor('[data-testid="export-qrcode"] svg');
        await sleep(600); // the page has faded in
        await invoke('e2e.snapshot', { path: args.snapshot });
        return { toasts, pageLabel: document.querySelector('[data-testid="export-page-label"]').textContent };
      }
      await createVault(null, args.password);
      return importChosenBackup(args.earlierPassword);
    },

    // Changes the password in one run; the next run (a restarted host) tries the old and the new one.
    async password() {
      const NEW_PASSWORD = args.newPassword;
      if (args.phase === 'change') {
        await createVault(null);
        for (const [name, key] of args.tokens) {
          await addToken(name, key);
        }
        if (typeof window.zemoTestNavigate !== 'function') {
          throw new Error('this build has no test routes (build with ZEMO_WITH_KIT=1)');
        }
        window.zemoTestNavigate('/passwordchange');
        await fill('#previousPassword', PASSWORD);
        await fill('#newPassword', NEW_PASSWORD);
        await fill('#newPasswordConfirm', NEW_PASSWORD);
        await click('#passwordChange\\.change');
        const dialog = await waitFor('dialog[open]');
        const confirm = [...dialog.querySelectorAll('button')].find(
          (button) => button.textContent.trim() === 'Change password',
        );
        confirm.click();
        await waitFor('[data-path="/settings"]', 60000);
        const toast = [...document.querySelectorAll('li')].map((item) => item.textContent.trim());
        return { toast, pbkdf2: pbkdf2Runs };
      }
      await unlock(PASSWORD);
      await waitFor('#invalidPassword');
      const listAfterOld = document.querySelector(LIST) !== null;
      await unlock(NEW_PASSWORD);
      await waitFor(LIST_CARD);
      const names = [...document.querySelectorAll(LIST_NAME)].map((name) =>
        name.textContent.trim(),
      );
      return { listAfterOld, names };
    },

    // The about panel names the data folder; deleting all data (word and password typed) reloads into a first run.
    async settings() {
      const more = async () => {
        await click('#bottomBar\\.more');
        await waitFor('[data-testid="settings-view"]');
      };
      const expand = expandSection;
      if (step('deleted')) {
        await waitFor('#passwordPromptDescription');
        return {
          storageRow: sessionStorage.getItem('e2e-storage-row'),
          firstRun: document.querySelector('#passwordPromptDescription') !== null,
          localStorageKeys: Object.keys(localStorage),
        };
      }
      await createVault(null);
      await addToken(args.name, args.key);
      await more();
      const rows = [...document.querySelectorAll('#settings\\.about span')];
      const label = rows.find((row) => row.textContent.trim() === 'Storage location');
      sessionStorage.setItem('e2e-storage-row', label?.nextElementSibling?.textContent.trim() ?? '');
      if (args.snapshot) {
        await expand('Display options');
        await sleep(500);
        await invoke('e2e.snapshot', { path: args.snapshot });
      }
      await expand('Danger zone');
      await click('#system\\.deleteAllData');
      await fill('#delete\\.validate', 'ZEMO');
      const confirmButton = () =>
        [...document.querySelectorAll('dialog button')].find((button) =>
          button.textContent.includes('Delete ZEMO data on this device'),
        );
      confirmButton().click();
      await fill('#password', PASSWORD);
      setStep('deleted');
      confirmButton().click();
      // Deleting checks the password with a key derivation first, which takes seconds on a busy machine.
      await sleep(40000);
      throw new Error('the page did not reload after deleting all data');
    },

    // A theme chosen in the settings (phase "choose"), or the look a start shows at its prompt.
    async preferences() {
      const look = () => document.querySelector('[data-path]')?.className ?? '';
      if (args.phase !== 'choose') {
        await waitFor('#passwordInput');
        return { look: look() };
      }
      await createVault(null);
      await click('#bottomBar\\.more');
      await waitFor('[data-testid="settings-view"]');
      await expandSection('Display options');
      await click('#system\\.themeSwitcher\\.qv-darker');
      const stored = () =>
        Object.keys(localStorage).some((key) => localStorage.getItem(key)?.includes('qv-darker'));
      const until = performance.now() + 20000;
      while (!stored()) {
        if (performance.now() > until) {
          throw new Error('the theme was never stored');
        }
        await sleep(50);
      }
      return { look: look() };
    },

    // Locks by the auto-lock of one minute; the page that comes after the lock reports what it runs in.
    async autoLock() {
      const webProcesses = async () =>
        (await invoke('e2e.memory')).filter((entry) => entry.name.startsWith('WebKitWebProces')).map((entry) => entry.pid);
      if (await invoke('files.exists', { path: args.marker })) {
        await waitFor('#passwordInput');
        return {
          heading: heading(),
          list: document.querySelector(LIST) !== null,
          webProcesses: await webProcesses(),
          password: document.querySelector('#passwordInput').value,
        };
      }
      await createVault(null);
      await click('#bottomBar\\.more');
      await waitFor('[data-testid="settings-view"]');
      await expandSection('Access and logout');
      await click('#system\\.appForcedLogoutPeriod\\.1');
      const stored = () =>
        Object.keys(localStorage).some((key) => /"appForcedLogoutPeriod":\s*60000/.test(localStorage.getItem(key) ?? ''));
      const until = performance.now() + 20000;
      while (!stored()) {
        if (performance.now() > until) {
          throw new Error('the auto-lock period was never stored');
        }
        await sleep(50);
      }
      await invoke('files.createDirectory', { path: args.marker, options: { recursive: true } });
      await invoke('e2e.report', { done: false, locking: true, webProcesses: await webProcesses() });
      await sleep(180000);
      throw new Error('the vault never locked');
    },

    // The test types from outside, as a keyboard does, once the first field of the first run holds the focus; the
    // fields are read once it makes the folder `args.typed`.
    async typing() {
      const first = await waitFor('#passwordInput');
      const until = performance.now() + 120000;
      while (!(await invoke('files.exists', { path: args.typed }))) {
        if (performance.now() > until) {
          throw new Error('the test never finished typing');
        }
        await sleep(100);
      }
      // Keys sent are not all handled yet on a busy machine: what the field shows once they are, or after a while.
      const handled = performance.now() + 30000;
      while (document.querySelector('#passwordInput')?.value !== args.expected && performance.now() < handled) {
        await sleep(50);
      }
      return {
        first: document.querySelector('#passwordInput')?.value ?? null,
        sameField: document.querySelector('#passwordInput') === first,
        confirmation: document.querySelector('#passwordConfirmInput')?.value ?? null,
        focused: document.activeElement?.id ?? null,
      };
    },

    // Keeps the vault open until the test makes the folder `args.release`, so that a second start can try the
    // same data folder meanwhile.
    async hold() {
      await createVault(null);
      await invoke('e2e.report', { done: false, ready: true });
      const until = performance.now() + 60000;
      while (!(await invoke('files.exists', { path: args.release }))) {
        if (performance.now() > until) {
          throw new Error('never released');
        }
        await sleep(100);
      }
      return { held: true };
    },

    // The first instance leaves a mark in its data folder and restarts; the instance it restarts into finds it.
    async restart() {
      if (await invoke('files.exists', { path: args.marker })) {
        return { restarted: true };
      }
      await invoke('files.createDirectory', { path: args.marker, options: { recursive: true } });
      await invoke('process.restart');
      return null;
    },

    // Adds tokens one after another until the test kills the host; each addition saves the vault.
    async churn() {
      await createVault(null);
      const alphabet = 'ABCDEFGHIJKLMNOPQRSTUVWXYZ234567';
      for (let index = 0; index < 500; index += 1) {
        const tail = [0, 1, 2, 3].map((shift) => alphabet[(index >> (5 * shift)) & 31]).join('');
        await addToken(`Churn ${index}`, `JBSWY3DPEHPK${tail}`);
        if (index === 2) {
          await invoke('e2e.report', { done: false, saving: true });
        }
      }
      throw new Error('the host was not killed');
    },

    async reopen() {
      await unlock(PASSWORD);
      await waitFor(LIST_CARD);
      return {
        names: [...document.querySelectorAll(LIST_NAME)].map((name) => name.textContent.trim()),
      };
    },
  };

  async function run() {
    let outcome;
    try {
      const result = await scenarios[args.scenario]();
      if (result === null) {
        return; // the page reloads and the next copy of this script goes on
      }
      outcome = { done: true, ok: true, result };
    } catch (error) {
      outcome = {
        done: true,
        ok: false,
        error: String(error?.message ?? error),
        html: document.body?.innerText?.slice(0, 2000),
      };
    }
    outcome.console = consoleLines;
    outcome.errors = pageErrors;
    await invoke('e2e.report', outcome);
    if (!args.keepOpen) {
      await invoke('e2e.quit');
    }
  }

  if (document.readyState === 'loading') {
    document.addEventListener('DOMContentLoaded', () => void run());
  } else {
    void run();
  }
})();
