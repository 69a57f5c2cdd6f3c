/// <reference types="vite/client" />
// The bridge the window injects into the page, run as written: how stream
// parcels reach listeners, what the page acknowledges, and records that
// arrive as bytes.
import { describe, expect, it } from "vitest";
import script from "../../bridge/page_bridge.js?raw";
import wireText from "../../bridge/page_wire.gen.json?raw";

// The wire's names and numbers as the window writes them into the bridge.
const wire = JSON.parse(wireText) as { records: Record<string, number>; recordsFlag: number };
const { answer: ANSWER, event: EVENT, streamText: STREAM_TEXT } = wire.records;

type Chunk = { event: string; payload: Uint8Array; done: () => void };
interface Bridge {
  listen(event: string, handler: (chunk: Chunk) => void): Promise<() => void>;
  _emitParcel(bytes: Uint8Array): void;
  _deliver(text: string): void;
  _deliverBytes(bytes: Uint8Array): void;
  invoke(cmd: string, args?: object): Promise<unknown>;
}

/** A fresh bridge in a window of its own; `posted` collects what it sends the shell. */
function loadBridge(extra: Record<string, unknown> = {}) {
  const posted: unknown[] = [];
  const win: Record<string, unknown> = {
    webkit: { messageHandlers: { orvane: { postMessage: (text: string) => posted.push(JSON.parse(text)) } } },
    ...extra,
  };
  new Function("window", script.replace("__TOKEN__", '"t"').replace("__OS__", "{}").replace("__WIRE__", wireText))(win);
  return { bridge: win.__ORVANE__ as Bridge, posted, win };
}

const encoder = new TextEncoder();
/** A parcel of (event, bytes) records, as the window's shell makes it; a
 * third element marks the text as JSON records that follow the stream's bytes. */
function parcelInto(buffer: Uint8Array, records: [string, string, "records"?][]): number {
  let at = 0;
  const view = new DataView(buffer.buffer, buffer.byteOffset, buffer.byteLength);
  for (const [event, text, listed] of records) {
    for (const [i, part] of [encoder.encode(event), encoder.encode(text)].entries()) {
      view.setUint32(at, (part.length | (i === 0 && listed ? wire.recordsFlag : 0)) >>> 0, true);
      buffer.set(part, at + 4);
      at += 4 + part.length;
    }
  }
  return at;
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
const decoder = new TextDecoder();
const text = (payload: unknown) => (payload instanceof Uint8Array ? decoder.decode(payload) : String(payload));
const ackedUnits = (posted: unknown[], event: string) =>
  posted.reduce<number>((sum, m) => sum + ((m as { ack?: string; units?: number }).ack === event ? (m as { units: number }).units : 0), 0);

/** Sends one chunk of `event` the way the shell sends that kind of session event. */
function send(bridge: Bridge, event: string, payload: string) {
  if (event.startsWith("ssh-output-")) {
    const buffer = new Uint8Array(8 + event.length + payload.length * 3);
    bridge._emitParcel(buffer.subarray(0, parcelInto(buffer, [[event, payload]])));
  } else if (event.startsWith("local-shell-output-")) {
    bridge._deliver(JSON.stringify([[STREAM_TEXT, event, payload]]));
  } else {
    bridge._deliver(JSON.stringify([[EVENT, event, payload]]));
  }
}

describe("calls straight to the window", () => {
  it("go by the page channel while it takes them, then as messages, in order, and it leaves the page", () => {
    const direct: unknown[] = [];
    let open = true;
    const { bridge, posted, win } = loadBridge({
      __orvanePost: (text: string) => open && direct.push(JSON.parse(text)) > 0,
    });
    expect(win.__orvanePost).toBeUndefined();
    void bridge.invoke("first");
    open = false;
    void bridge.invoke("second");
    open = true;
    void bridge.invoke("third");
    const names = (list: unknown[]) => list.map((m) => (m as { cmd: string }).cmd);
    expect(names(direct)).toEqual(["first"]);
    expect(names(posted)).toEqual(["second", "third"]);
  });
});

describe("answers across documents", () => {
  it("an answer to a call of the window's previous document settles none of this one's", async () => {
    // The page reloaded, or its web process ended, while a call was under way.
    const earlier = loadBridge();
    void earlier.bridge.invoke("ssh_connect");
    const lateId = (earlier.posted[0] as { id: number }).id;
    const { bridge, posted } = loadBridge();
    const answers: unknown[] = [];
    void bridge.invoke("get_profiles").then((value) => answers.push(value));
    const id = (posted[0] as { id: number }).id;
    bridge._deliver(JSON.stringify([[ANSWER, lateId, true, "session-of-the-old-page"]]));
    await settle();
    expect(answers).toEqual([]);
    bridge._deliver(JSON.stringify([[ANSWER, id, true, []]]));
    await settle();
    expect(answers).toEqual([[]]);
  });
});

describe("stream parcels in the page", () => {
  it("hands a stream's records (its end) over after the bytes before them", async () => {
    const { bridge } = loadBridge();
    const seen: string[] = [];
    await bridge.listen("ssh-output-s1", (c) => seen.push("out:" + text(c.payload)));
    await bridge.listen("ssh-status-s1", (e) => seen.push("status:" + String((e as unknown as { payload: string }).payload)));
    const buffer = new Uint8Array(200);
    const size = parcelInto(buffer, [
      ["ssh-output-s1", "last words"],
      ["ssh-output-s1", JSON.stringify([[EVENT, "ssh-status-s1", "disconnected"]]), "records"],
    ]);
    bridge._emitParcel(buffer.subarray(0, size));
    expect(seen).toEqual(["out:last words", "status:disconnected"]);
  });

  it("hands each listener its own stream's chunks and acknowledges each once, when done", async () => {
    const { bridge, posted } = loadBridge();
    const got: Chunk[] = [];
    await bridge.listen("out-a", (chunk) => got.push(chunk));
    const buffer = new Uint8Array(100);
    const size = parcelInto(buffer, [["out-a", "hello"], ["out-b", "nobody listens"], ["out-a", "wörld"]]);
    bridge._emitParcel(buffer.subarray(0, size));
    expect(got.map((c) => new TextDecoder().decode(c.payload))).toEqual(["hello", "wörld"]);

    const acks = () => posted.filter((m) => (m as { ack?: string }).ack);
    await settle();
    expect(acks()).toEqual([expect.objectContaining({ ack: "out-b", units: 14 })]);
    got[0].done();
    got[1].done();
    got[1].done(); // a second done() counts once
    await settle();
    expect(acks()).toEqual([
      expect.objectContaining({ ack: "out-b", units: 14 }),
      expect.objectContaining({ ack: "out-a", units: 11 }),
    ]);
  });
});

describe("records as bytes", () => {
  it("settles answers and emits events in their order, with text beyond ASCII intact", async () => {
    const { bridge, posted } = loadBridge();
    const seen: string[] = [];
    await bridge.listen("ev", (e) => seen.push(`event ${JSON.stringify(e.payload)}`));
    const answer = bridge.invoke("list_directory").then((value) => seen.push(`answer ${JSON.stringify(value)}`));
    const id = (posted[0] as { id: number }).id;
    const records = [
      [EVENT, "ev", { name: "first" }],
      [ANSWER, id, true, [{ name: "naïve 日本.txt" }]],
      [EVENT, "ev", { name: "last" }],
    ];
    bridge._deliverBytes(encoder.encode(JSON.stringify(records)));
    await answer;
    expect(seen).toEqual(['event {"name":"first"}', 'event {"name":"last"}', 'answer [{"name":"naïve 日本.txt"}]']);
  });
});

describe("what a session sends before the page listens", () => {
  it("reaches the first listener of each event in the order it came, once, and is acknowledged when done", async () => {
    const { bridge, posted } = loadBridge();
    send(bridge, "ssh-output-s1", "banner ");
    send(bridge, "local-shell-output-l1", "local $ ");
    send(bridge, "ssh-output-s1", "$ ");
    send(bridge, "ssh-status-s1", "disconnected");
    await settle();
    expect(ackedUnits(posted, "ssh-output-s1")).toBe(0);

    // A terminal subscribes to its status and its output together.
    const heard: string[] = [];
    const chunks: Chunk[] = [];
    await Promise.all([
      bridge.listen("ssh-status-s1", (e) => heard.push(`status ${text(e.payload)}`)),
      bridge.listen("ssh-output-s1", (e) => {
        heard.push(`output ${text(e.payload)}`);
        chunks.push(e);
      }),
      bridge.listen("local-shell-output-l1", (e) => heard.push(`local ${text(e.payload)}`)),
    ]);
    await settle();
    expect(heard).toEqual(["output banner ", "local local $ ", "output $ ", "status disconnected"]);

    // Later chunks follow; a second listener gets nothing already handed out.
    send(bridge, "ssh-output-s1", "later");
    await bridge.listen("ssh-output-s1", (e) => heard.push(`second ${text(e.payload)}`));
    await settle();
    expect(heard.slice(4)).toEqual(["output later"]);

    expect(ackedUnits(posted, "ssh-output-s1")).toBe(0);
    for (const c of chunks) c.done();
    await settle();
    expect(ackedUnits(posted, "ssh-output-s1")).toBe("banner $ later".length);
  });

  it("keeps its own copy of a chunk of a parcel", async () => {
    const { bridge } = loadBridge();
    const buffer = new Uint8Array(64);
    bridge._emitParcel(buffer.subarray(0, parcelInto(buffer, [["ssh-output-s2", "first"]])));
    parcelInto(buffer, [["ssh-output-s2", "XXXXX"]]); // the parcel's memory is used again
    const got: string[] = [];
    await bridge.listen("ssh-output-s2", (e) => got.push(text(e.payload)));
    await settle();
    expect(got).toEqual(["first"]);
  });

  it("is not kept for events other than a session's, nor once the event has had a listener", async () => {
    const { bridge, posted } = loadBridge();
    send(bridge, "transfer-progress", "early");
    const off = await bridge.listen("ssh-output-s3", () => {});
    off();
    send(bridge, "ssh-output-s3", "nobody");
    await settle();
    expect(ackedUnits(posted, "ssh-output-s3")).toBe("nobody".length);
    const got: string[] = [];
    await bridge.listen("transfer-progress", (e) => got.push(text(e.payload)));
    await bridge.listen("ssh-output-s3", (e) => got.push(text(e.payload)));
    await settle();
    expect(got).toEqual([]);
  });

  it("goes with its session's end by the page", async () => {
    const { bridge, posted } = loadBridge();
    send(bridge, "ssh-output-s4", "gone");
    send(bridge, "local-shell-output-l4", "gone too");
    void bridge.invoke("ssh_disconnect", { sessionId: "s4" });
    void bridge.invoke("local_shell_stop", { sessionId: "l4" });
    send(bridge, "ssh-status-s4", "disconnected"); // the reader's end follows the disconnect
    await settle();
    expect(ackedUnits(posted, "ssh-output-s4")).toBe(4);
    expect(ackedUnits(posted, "local-shell-output-l4")).toBe(8);
    const got: string[] = [];
    for (const event of ["ssh-output-s4", "ssh-status-s4", "local-shell-output-l4"]) {
      await bridge.listen(event, (e) => got.push(text(e.payload)));
    }
    await settle();
    expect(got).toEqual([]);
  });

  it("past its bound in all, pauses the held streams and drops nothing: each reaches its listener whole", async () => {
    const { bridge, posted } = loadBridge();
    const MiB = 1 << 20;
    const said = (key: "pause" | "resume") =>
      posted.flatMap((m) => ((m as Record<string, unknown>)[key] === undefined ? [] : [(m as Record<string, string>)[key]]));
    // Nine sessions, terminals and local shells, each sending 1 MiB chunks
    // up to its window (8 MiB unacknowledged) in turns, as the back end does,
    // and once paused only the chunk that was on its way then.
    const events = [...Array(9).keys()].map((s) => (s % 2 ? `local-shell-output-l${s}` : `ssh-output-s${s}`));
    const sent = new Map<string, string[]>(events.map((e) => [e, []]));
    const pausedAfter = new Map<string, number>();
    let total = 0;
    const totalAtPause = new Map<string, number>();
    const sendChunk = (event: string, mark: string) => {
      send(bridge, event, mark.repeat(MiB));
      sent.get(event)!.push(mark);
      total += MiB;
      for (const e of said("pause")) {
        if (pausedAfter.has(e)) continue;
        pausedAfter.set(e, sent.get(e)!.length);
        totalAtPause.set(e, total);
      }
    };
    for (let i = 0; i < 8; i++) {
      for (const [s, event] of events.entries()) {
        if (sent.get(event)!.length > (pausedAfter.get(event) ?? Infinity)) continue;
        sendChunk(event, String.fromCharCode(97 + ((i + s) % 26)));
      }
    }
    // A session whose output starts once the page holds all it may.
    sent.set("ssh-output-late", []);
    sendChunk("ssh-output-late", "z");
    await settle();

    expect(total).toBeGreaterThan(72 * MiB);
    for (const event of sent.keys()) expect(ackedUnits(posted, event)).toBe(0);
    // Every held stream is paused as soon as the total passes 64 MiB, once;
    // a stream that starts later at its first chunk.
    expect(said("pause").sort()).toEqual([...sent.keys()].sort());
    const firstPause = totalAtPause.get(events[0])!;
    expect(firstPause).toBeGreaterThan(63 * MiB);
    expect(firstPause).toBeLessThanOrEqual(65 * MiB);
    for (const event of events) expect(totalAtPause.get(event)).toBe(firstPause);
    expect(totalAtPause.get("ssh-output-late")).toBe(total);
    expect(said("resume")).toEqual([]);

    // A session the page ends lets go of what it held, and goes on.
    void bridge.invoke("local_shell_stop", { sessionId: "l1" });
    await settle();
    let stillHeld = total - sent.get("local-shell-output-l1")!.length * MiB;
    expect(ackedUnits(posted, "local-shell-output-l1")).toBe(total - stillHeld);
    expect(said("resume")).toEqual(["local-shell-output-l1"]);
    sent.set("local-shell-output-l1", []);

    // Listeners come one by one: each stream goes on once its listener has
    // what it held, and every one once the page holds at most half its bound.
    const got = new Map<string, string[]>();
    const chunks: Chunk[] = [];
    const listened: string[] = ["local-shell-output-l1"];
    for (const event of sent.keys()) {
      if (event === "local-shell-output-l1") continue;
      got.set(event, []);
      await bridge.listen(event, (c) => {
        got.get(event)!.push(text(c.payload).length === MiB ? text(c.payload)[0] : "?");
        chunks.push(c);
      });
      await settle();
      listened.push(event);
      stillHeld -= sent.get(event)!.length * MiB;
      const goOn = stillHeld > 32 * MiB ? listened : [...sent.keys()];
      expect(said("resume").sort()).toEqual([...goOn].sort());
    }
    expect(stillHeld).toBe(0);
    got.set("local-shell-output-l1", []);
    expect(got).toEqual(sent);
    for (const c of chunks) c.done();
    await settle();
    for (const [event, marks] of sent) {
      if (event !== "local-shell-output-l1") expect(ackedUnits(posted, event)).toBe(marks.length * MiB);
    }
  });
});
