// Page side of the bridge benchmark: 10 MB data files written and read back through the page's host bridge, the way
// the storage driver moves them (text to UTF-8 bytes to the file, and the file's bytes back to text), write and
// read interleaved; every read is checked against what was written. Reported through e2e.report.
(() => {
  const args = window.__zemoE2EArgs ?? {};
  const invoke = (command, payload = {}, options) =>
    window.hostBridge.invoke(command, payload, options);

  /** A data file's worth of compact JSON text shaped like the vault's records (their secrets are envelopes). */
  function dataText(bytes) {
    const record = JSON.stringify({
      id: "01JBENCHBENCHBENCHBENCHBENC",
      lastOp: 1,
      n: 0,
      __encrypted:
        "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4vMDEyMzQ1Njc4OTo7PD0+Pw==",
    });
    const parts = [];
    let size = 0;
    for (let index = 0; size < bytes; index += 1) {
      const part = record.replace('"n":0', `"n":${index}`);
      parts.push(part);
      size += new TextEncoder().encode(part).byteLength + 1;
    }
    return `[${parts.join(",")}]`;
  }

  // The page's writeTextFile encodes so (frontend/src/host/utf8Body.ts): one pass into a buffer of the text's
  // length, grown once should the text hold more than ASCII.
  const encoder = new TextEncoder();
  function utf8Body(text) {
    const first = new Uint8Array(text.length);
    const { read, written } = encoder.encodeInto(text, first);
    if (read === text.length) {
      return first.subarray(0, written);
    }
    const whole = new Uint8Array(written + (text.length - read) * 3);
    whole.set(first.subarray(0, written));
    return whole.subarray(0, written + encoder.encodeInto(text.slice(read), whole.subarray(written)).written);
  }

  /** Wall ms of one write, and of the page's own UTF-8 encoding within it. */
  async function writeOnce(path, text) {
    const start = performance.now();
    const bytes = utf8Body(text);
    const pageMs = performance.now() - start;
    await invoke("files.writeTextFile", bytes, {
      headers: {
        path: encodeURIComponent(path),
        options: JSON.stringify({ append: false }),
      },
    });
    return { ms: performance.now() - start, pageMs };
  }

  /** Wall ms of one read, and of the page's own UTF-8 decoding within it. */
  async function readOnce(path, expected) {
    const start = performance.now();
    const answer = await invoke("files.readTextFile", { path });
    const decodeStart = performance.now();
    const text = new TextDecoder("utf-8", { fatal: true }).decode(answer);
    const ms = performance.now() - start;
    const pageMs = performance.now() - decodeStart;
    if (text !== expected) {
      throw new Error(
        `read back ${text.length} characters that differ from the ${expected.length} written`,
      );
    }
    return { ms, pageMs };
  }

  /** Processor time of the host and its WebKit processes so far: a cost that does not wait on other programs. */
  const cpuMs = () => invoke("e2e.cpu");

  /** Wall, page-side and processor milliseconds of one run. */
  async function timed(work) {
    const before = await cpuMs();
    const { ms, pageMs } = await work();
    return { ms, pageMs, cpu: (await cpuMs()) - before };
  }

  async function run() {
    let outcome;
    try {
      const dataDir = (await invoke("commandLine.getMatches")).args["data-dir"]
        .value;
      const path = await invoke("paths.join", {
        paths: [dataDir, "bridge-bench.txt"],
      });
      const text = dataText(args.bytes);
      const bytes = new TextEncoder().encode(text).byteLength;
      // One unmeasured round first: the engine's code paths and the file exist.
      await writeOnce(path, text);
      await readOnce(path, text);
      const writes = [];
      const reads = [];
      for (let round = 0; round < args.runs; round += 1) {
        writes.push(await timed(() => writeOnce(path, text)));
        reads.push(await timed(() => readOnce(path, text)));
      }
      outcome = { done: true, ok: true, result: { bytes, writes, reads } };
    } catch (error) {
      outcome = {
        done: true,
        ok: false,
        error: String(error?.message ?? error),
      };
    }
    await invoke("e2e.report", outcome);
    await invoke("e2e.quit");
  }

  if (document.readyState === "loading") {
    document.addEventListener("DOMContentLoaded", () => void run());
  } else {
    void run();
  }
})();
