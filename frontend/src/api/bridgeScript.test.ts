/// <reference types="vite/client" />
// The bridge the window injects into the page, run as written: how stream
// parcels reach listeners and when their buffers are used again.
import { describe, expect, it } from "vitest";
import source from "../../../src/shell/bridge_script.cpp?raw";

type Chunk = { event: string; payload: Uint8Array; done: () => void };
interface Bridge {
  listen(event: string, handler: (chunk: Chunk) => void): Promise<() => void>;
  _parcelBuffer(size: number): Uint8Array;
  _emitParcel(bytes: Uint8Array, size?: number): void;
}

/** A fresh bridge in a window of its own; `posted` collects what it sends the shell. */
function loadBridge() {
  const script = source.slice(source.indexOf('R"JS(') + 5, source.indexOf(')JS"'));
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
  it("hands each listener its chunks and reuses a buffer only once every chunk in it is done", async () => {
    const { bridge, posted } = loadBridge();
    const got: Chunk[] = [];
    await bridge.listen("out-a", (chunk) => got.push(chunk));
    const first = bridge._parcelBuffer(100);
    const size = parcelInto(first, [["out-a", "hello"], ["out-b", "nobody listens"], ["out-a", "world"]]);
    bridge._emitParcel(first, size);
    expect(got.map((c) => new TextDecoder().decode(c.payload))).toEqual(["hello", "world"]);

    // Chunks still being processed keep their buffer.
    got[0].done();
    expect(bridge._parcelBuffer(100)).not.toBe(first);
    got[1].done();
    got[1].done(); // a second done() counts once
    expect(bridge._parcelBuffer(100)).toBe(first);
    expect(bridge._parcelBuffer(100)).not.toBe(first);

    await settle();
    const acks = posted.filter((m) => (m as { ack?: string }).ack);
    expect(acks).toEqual(expect.arrayContaining([
      expect.objectContaining({ ack: "out-a", units: 10 }),
      expect.objectContaining({ ack: "out-b", units: 14 }),
    ]));
  });

  it("reads only the parcel's own bytes of a larger buffer, and sizes new buffers to fit", () => {
    const { bridge } = loadBridge();
    const got: string[] = [];
    void bridge.listen("out", ({ payload, done }) => {
      got.push(new TextDecoder().decode(payload));
      done();
    });
    const buffer = bridge._parcelBuffer(10);
    const size = parcelInto(buffer, [["out", "abc"]]);
    buffer.fill(0xff, size); // what an earlier, longer parcel left behind
    bridge._emitParcel(buffer, size);
    expect(got).toEqual(["abc"]);
    expect(bridge._parcelBuffer(3 << 20).length).toBeGreaterThanOrEqual(3 << 20);
  });
});
