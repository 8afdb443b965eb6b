// Page side of the bridge benchmark: 10 MB data files written and read back through the page's host bridge, the way
// the storage driver moves them: written by the app's own writeTextFile (in parts, committed durably) and, to
// compare, in one request as before; read back as bytes and decoded. Writes of both kinds and reads interleaved;
// every read is checked against what was written. Reported through e2e.report.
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
  // The page's part length (frontend/src/host/writeInParts.ts).
  const PART_LENGTH = 1 << 20;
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

  /** The old way, kept to compare: the whole text in one request. Wall ms, and of the page's encoding within it. */
  async function writeWhole(path, text) {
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

  // When each bridge request of a write was sent and answered (ms from the write's start), seen from the
  // page's fetch, which the bridge calls for every command.
  let trace = null;
  const pageFetch = window.fetch.bind(window);
  window.fetch = (url, init) => {
    const sent = performance.now();
    const answer = pageFetch(url, init);
    if (trace) {
      const entry = { command: decodeURIComponent(String(url).split("/").pop()), sent, answered: 0 };
      trace.push(entry);
      answer.then(() => {
        entry.answered = performance.now();
      });
    }
    return answer;
  };

  /**
   * The app's own writeTextFile (large texts go in parts, committed durably): wall ms, and when the page had
   * handed every part to the bridge and sent the commit, when the last part and the commit were answered.
   */
  async function writeAsTheApp(path, text) {
    const commands = window.__zemoHostCommands;
    if (!commands) {
      throw new Error("the page has no test hooks: build the front end with VITE_SYNC_TEST_HOOKS=1");
    }
    trace = [];
    const start = performance.now();
    await commands.files.writeTextFile(path, text, { append: false });
    const ms = performance.now() - start;
    const seen = trace;
    trace = null;
    const at = (time) => time - start;
    const parts = seen.filter((entry) => entry.command === "files.writeTextFilePart");
    const commit = seen.find((entry) => entry.command === "files.writeTextFileCommit");
    // The page's own encoding of the same parts, timed apart: what of the time to the commit is not sending.
    const encodeStart = performance.now();
    for (let start = 0; start < text.length; start += PART_LENGTH) {
      utf8Body(text.slice(start, start + PART_LENGTH));
    }
    return {
      ms,
      encodeMs: performance.now() - encodeStart,
      pageMs: commit ? at(commit.sent) : ms,
      parts: parts.length,
      lastPartMs: parts.length ? Math.max(...parts.map((entry) => at(entry.answered))) : 0,
      commitMs: commit ? at(commit.answered) - at(commit.sent) : 0,
    };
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

  /** Wall, page-side and processor milliseconds of one run, with what else the run measured. */
  async function timed(work) {
    const before = await cpuMs();
    const figures = await work();
    return { ...figures, cpu: (await cpuMs()) - before };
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
      await writeWhole(path, text);
      await writeAsTheApp(path, text);
      await readOnce(path, text);
      const wholeWrites = [];
      const writes = [];
      const reads = [];
      for (let round = 0; round < args.runs; round += 1) {
        // Old and new in turn, each order every other round; every write is read back and checked.
        const order = round % 2 === 0 ? [writeWhole, writeAsTheApp] : [writeAsTheApp, writeWhole];
        for (const write of order) {
          const list = write === writeWhole ? wholeWrites : writes;
          list.push(await timed(() => write(path, text)));
          reads.push(await timed(() => readOnce(path, text)));
        }
      }
      outcome = { done: true, ok: true, result: { bytes, writes, wholeWrites, reads } };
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
