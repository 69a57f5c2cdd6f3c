/// <reference types="vite/client" />
// The bridge the window injects into the page, run as written: how stream
// parcels reach listeners, what the page acknowledges, and records that
// arrive as bytes.
import { describe, expect, it } from "vitest";
import script from "../../bridge/page_bridge.js?raw";

type Chunk = { event: string; payload: Uint8Array; done: () => void };
interface Bridge {
  listen(event: string, handler: (chunk: Chunk) => void): Promise<() => void>;
  _emitParcel(bytes: Uint8Array): void;
  _deliverBytes(bytes: Uint8Array): void;
  invoke(cmd: string, args?: object): Promise<unknown>;
}

/** A fresh bridge in a window of its own; `posted` collects what it sends the shell. */
function loadBridge() {
  const posted: unknown[] = [];
  const win: Record<string, unknown> = {
    webkit: { messageHandlers: { orvane: { postMessage: (text: string) => posted.push(JSON.parse(text)) } } },
  };
  new Function("window", script.replace("__TOKEN__", '"t"').replace("__OS__", "{}"))(win);
  return { bridge: win.__ORVANE__ as Bridge, posted };
}

const encoder = new TextEncoder();
/** A parcel of (event, bytes) records, as the window's shell makes it. */
function parcelInto(buffer: Uint8Array, records: [string, string][]): number {
  let at = 0;
  const view = new DataView(buffer.buffer, buffer.byteOffset, buffer.byteLength);
  for (const [event, text] of records) {
    for (const part of [encoder.encode(event), encoder.encode(text)]) {
      view.setUint32(at, part.length, true);
      buffer.set(part, at + 4);
      at += 4 + part.length;
    }
  }
  return at;
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("stream parcels in the page", () => {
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
      [2, "ev", { name: "first" }],
      [0, id, true, [{ name: "naïve 日本.txt" }]],
      [2, "ev", { name: "last" }],
    ];
    bridge._deliverBytes(encoder.encode(JSON.stringify(records)));
    await answer;
    expect(seen).toEqual(['event {"name":"first"}', 'event {"name":"last"}', 'answer [{"name":"naïve 日本.txt"}]']);
  });
});
