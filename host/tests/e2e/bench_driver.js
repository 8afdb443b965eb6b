// Host side of the benchmarks, run after the probe (frontend/bench/probe.js) at document start: one session of the
// probe, or for the start-up benchmark the moment the password prompt is drawn; reported through e2e.report.
(() => {
  const args = window.__zemoE2EArgs ?? {};
  const invoke = (command, payload = {}) => window.hostBridge.invoke(command, payload);
  const bench = window.zemoBench;

  // The web process's memory: WebKit names it WebKitWebProcess (cut to 15 characters).
  async function webProcessKiB() {
    const processes = await invoke('e2e.memory');
    return processes
      .filter((process) => process.name.startsWith('WebKitWebProces'))
      .reduce((sum, process) => sum + process.pssKiB, 0);
  }

  async function startup() {
    await bench.waitFor('#passwordInput');
    await bench.drawn();
    // Milliseconds since the epoch, the clock the benchmark started the process by.
    return { promptDrawnAt: performance.timeOrigin + performance.now() };
  }

  async function run() {
    let outcome;
    try {
      const result =
        args.mode === 'startup'
          ? await startup()
          : await bench.session(args, {
              memory: () => webProcessKiB(),
              progress: (figures) => invoke('e2e.report', { partial: true, result: figures }),
            });
      outcome = { done: true, ok: true, result };
    } catch (error) {
      outcome = {
        done: true,
        ok: false,
        error: String(error?.message ?? error),
        html: document.body?.innerText?.slice(0, 2000),
      };
    }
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
