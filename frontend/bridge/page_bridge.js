// The bridge the window injects into the page before the page's own scripts
// run: it defines window.__ORVANE__ (src/shell/bridge_script.h says what it
// offers). The shell writes three values in at start, each in place of its
// marker below: the page's token as a JSON string, the operating system as a
// JSON object, and the wire's record kinds and takers' names as the window
// writes them (page_channel/page_wire.h; frontend/bridge/page_wire.gen.json
// is the same for tests). Embedded into the executable as it is.
(() => {
  if (window.__ORVANE__) return;
  const pending = new Map();
  const listeners = new Map();
  // Ids start at a random point below 2^52, not at 1: an answer to a call of
  // an earlier document of the window (the page reloaded, or its process
  // ended) may still come, and must find no call of this one under its id.
  let nextId = (() => {
    const [high, low] = crypto.getRandomValues(new Uint32Array(2));
    return (high & 0xfffff) * 2 ** 32 + low + 1;
  })();
  const token = __TOKEN__;
  const WIRE = __WIRE__;
  const RECORD = WIRE.records;
  // A message goes as its JSON text, or in pieces of half a megabyte when
  // it is larger or holds byte values (Uint8Arrays): "s" and the call's id,
  // which starts it; "v"/"b" base64 pieces of each byte value, which the
  // text names as {"__bytes__": N}; "t" pieces of the text; the last one,
  // "e". The window's thread copies one piece at a time and parses nothing.
  const PIECE = 1 << 19;  // a multiple of four: base64 pieces decode alone
  // Pieces go while the shell has taken all but WINDOW of them: it says so
  // once its window's thread has turned, so that thread copies about a
  // megabyte between two turns of its loop, and its memory stays bounded.
  // A whole message waits only behind pieces posted before it.
  const WINDOW = 2 * PIECE;
  const outbox = [];
  let untaken = 0;
  // The page channel's way straight to the window's thread for calls, when
  // it is there: taken before the page's own scripts run, and removed from
  // the page. Once it fails, every later message goes as WebKit's, in order.
  let direct = typeof window.__orvanePost === "function" ? window.__orvanePost : null;
  delete window.__orvanePost;
  const postText = (text) => {
    if (direct && direct(text) === true) return;
    direct = null;
    window.webkit.messageHandlers.orvane.postMessage(text);
  };
  const pump = () => {
    while (outbox.length) {
      const text = outbox[0];
      const piece = text[0] !== "{";
      if (piece && untaken > 0 && untaken + text.length > WINDOW) return;
      outbox.shift();
      try {
        postText(text);
        if (piece) untaken += text.length;
      } catch (e) {
        console.error(e);  // a message missing a piece is refused by the shell
      }
    }
  };
  const send = (texts) => {
    const idle = outbox.length === 0;
    outbox.push(...texts);
    if (idle) pump();
  };
  const taken = (units) => {
    untaken = Math.max(0, untaken - units);
    pump();
  };
  const encodeBase64 = Uint8Array.prototype.toBase64
    ? (bytes) => bytes.toBase64()
    : (bytes) => {
        let binary = "";
        for (let i = 0; i < bytes.length; i += 0x8000) {
          binary += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
        }
        return btoa(binary);
      };
  // Every piece is made before any is sent: a value that fails to encode
  // fails its call and leaves nothing behind.
  const post = (message) => {
    const values = [];
    const text = JSON.stringify({ token, ...message }, (key, value) => {
      if (!(value instanceof Uint8Array)) return value;
      values.push(value);
      return { __bytes__: values.length - 1 };
    });
    if (values.length === 0 && text.length <= PIECE) {
      send([text]);
      return;
    }
    const pieces = ["s" + (message.id ?? "")];
    for (const value of values) {
      const encoded = encodeBase64(value);
      let at = 0;
      do {
        pieces.push((at === 0 ? "v" : "b") + encoded.slice(at, at + PIECE));
        at += PIECE;
      } while (at < encoded.length);
    }
    let at = 0;
    while (text.length - at > PIECE) {
      // A piece never ends inside a surrogate pair.
      const high = text.charCodeAt(at + PIECE - 1);
      const end = high >= 0xd800 && high <= 0xdbff ? at + PIECE - 1 : at + PIECE;
      pieces.push("t" + text.slice(at, end));
      at = end;
    }
    pieces.push("e" + text.slice(at));
    send(pieces);
  };
  const streams = new Set();
  const acks = new Map();
  const flushAcks = () => {
    for (const [event, units] of acks) post({ ack: event, units });
    acks.clear();
  };
  const decodeBase64 = Uint8Array.fromBase64
    ? (text) => Uint8Array.fromBase64(text)
    : (text) => {
        const binary = atob(text);
        const bytes = new Uint8Array(binary.length);
        for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
        return bytes;
      };
  const names = new TextDecoder();
  // What a session sends before the page listens (a terminal listens once
  // its view is up, after ssh_connect answered; a restored one later still)
  // waits here for its event's first listener and reaches it in order, once;
  // nothing is dropped for lack of room. A held chunk is not acknowledged, so
  // the back end's flow control stops each stream at its window. Past
  // HOLD_IN_ALL in all, the back end is asked to pause every held stream:
  // their output then waits in the window and their producers stop (the
  // shell or the server waits). What was on its way still arrives and is
  // held. A stream goes on once it has a listener or its session ends, and
  // every one once the page holds half as much (a session's end waits in
  // its stream, and a file manager listens to that alone).
  const SESSION_EVENTS = ["ssh-output-", "ssh-status-", "local-shell-output-"];
  const HOLD_IN_ALL = 64 << 20;
  const HOLD_AGAIN = HOLD_IN_ALL / 2;
  const HOLD_ITEM_COST = 256;  // what a held item costs beside its payload
  // The session events a command ends; their held items go with it.
  const ENDED_BY = {
    ssh_disconnect: ["ssh-output-", "ssh-status-"],
    local_shell_stop: ["local-shell-output-"],
  };
  const held = new Map();  // event -> { items: [{ order, payload, stream }], cost }, oldest first
  const heard = new Set();  // events that had a listener, or are no longer held
  const paused = new Set();  // held streams the back end was asked to pause
  let heldCost = 0;
  let arrivals = 0;
  let releasing = false;
  const holds = (event) =>
    held.has(event) || (!heard.has(event) && SESSION_EVENTS.some((p) => event.startsWith(p)));
  const resume = (event) => {
    if (paused.delete(event)) post({ resume: event });
  };
  // After held items went: streams no longer held go on, and all once there is room.
  const resumeTaken = () => {
    for (const event of [...paused]) if (!held.has(event) || heldCost <= HOLD_AGAIN) resume(event);
  };
  // Drops what an event holds, as if it had been taken, and holds no more of it.
  const drop = (event) => {
    heard.add(event);
    const h = held.get(event);
    if (!h) return;
    held.delete(event);
    heldCost -= h.cost;
    for (const item of h.items) if (item.stream) bridge.ack(event, item.payload.length);
    resumeTaken();
  };
  const hold = (event, payload, stream) => {
    let h = held.get(event);
    if (!h) held.set(event, (h = { items: [], cost: 0 }));
    // A parcel's chunk is a view into the whole parcel.
    const kept = payload instanceof Uint8Array ? payload.slice() : payload;
    const cost = HOLD_ITEM_COST + (typeof kept === "string" || kept instanceof Uint8Array ? kept.length : 0);
    h.items.push({ order: arrivals++, payload: kept, stream });
    h.cost += cost;
    heldCost += cost;
    if (heldCost <= HOLD_IN_ALL) return;
    for (const e of held.keys()) {
      if (streams.has(e) && !paused.has(e)) {
        paused.add(e);
        post({ pause: e });
      }
    }
  };
  // Hands every event that has a listener now what it held, in the order it came.
  const release = () => {
    releasing = false;
    const items = [];
    for (const [event, h] of [...held]) {
      if (!listeners.get(event)?.size) continue;
      held.delete(event);
      heldCost -= h.cost;
      for (const item of h.items) items.push({ event, ...item });
    }
    items.sort((a, b) => a.order - b.order);
    for (const { event, payload, stream } of items) handOut(event, payload, stream);
    resumeTaken();
  };
  const handOut = (event, payload, stream) => {
    const set = listeners.get(event);
    if (!set || set.size === 0) {
      if (stream) bridge.ack(event, payload.length);
      return;
    }
    let open = true;
    const done = () => {
      if (!open) return;
      open = false;
      bridge.ack(event, payload.length);
    };
    for (const entry of [...set]) {
      try {
        entry.handler(stream ? { event, payload, done } : { event, payload });
      } catch (e) {
        console.error(e);
      }
    }
  };
  // One chunk of a stream (bytes or text). Listeners call done() once they
  // have processed it; a chunk nobody listens to is kept (above) or done at once.
  const deliver = (event, payload) => {
    streams.add(event);
    if (holds(event)) hold(event, payload, true);
    else handOut(event, payload, true);
  };
  const settle = (id, ok, payload) => {
    const p = pending.get(id);
    if (!p) return;
    pending.delete(id);
    if (ok) p.resolve(payload); else p.reject(payload);
  };
  const emit = (event, payload) => {
    if (holds(event)) hold(event, payload, false);
    else handOut(event, payload, false);
  };
  const bridge = {
    invoke(cmd, args = {}) {
      return new Promise((resolve, reject) => {
        const id = nextId++;
        pending.set(id, { resolve, reject });
        const ended = ENDED_BY[cmd];
        if (ended && typeof args.sessionId === "string") {
          for (const prefix of ended) drop(prefix + args.sessionId);
        }
        try {
          post({ id, cmd, args });
        } catch (e) {
          pending.delete(id);
          reject(String(e));
        }
      });
    },
    listen(event, handler) {
      let set = listeners.get(event);
      if (!set) listeners.set(event, (set = new Set()));
      const entry = { handler };
      set.add(entry);
      heard.add(event);
      // Not inside this call: once the caller's script yields, and before
      // anything that arrives later.
      if (held.has(event) && !releasing) {
        releasing = true;
        queueMicrotask(release);
      }
      return Promise.resolve(() => {
        set.delete(entry);
        if (set.size > 0) return;
        drop(event);
        // Output the last listener took but never finished counts as done.
        if (streams.has(event)) post({ reset: event });
      });
    },
    // A stream's listener says it has processed `units` of its output.
    ack(event, units) {
      if (!(units > 0)) return;
      if (acks.size === 0) queueMicrotask(flushAcks);
      acks.set(event, (acks.get(event) || 0) + units);
    },
    os: Object.freeze(__OS__),
    // Answers and events, as the JSON text of an array of records:
    // [answer, id, ok, value], [bytesAnswer, id, base64 bytes], [event,
    // event, payload], [streamText, event, text of a stream], [piecesTaken,
    // units of pieces the shell has taken].
    [WIRE.methods.deliver](text) {
      let records;
      try {
        records = JSON.parse(text);
      } catch (e) {
        console.error(e);
        return;
      }
      for (const record of records) {
        switch (record[0]) {
          case RECORD.answer: settle(record[1], record[2], record[3]); break;
          case RECORD.bytesAnswer: settle(record[1], true, decodeBase64(record[2])); break;
          case RECORD.event: emit(record[1], record[2]); break;
          case RECORD.streamText: deliver(record[1], record[2]); break;
          case RECORD.piecesTaken: taken(record[1]); break;
        }
      }
    },
    // A call's answer that is bytes, from the page channel: the array is
    // the answer, made of the bytes as they are (no base64 either way).
    [WIRE.methods.settleBytes](id, bytes) {
      settle(id, true, bytes);
    },
    // The same records as UTF-8 bytes, from the page channel: a large batch
    // (a listing of 100,000 files) goes that way, never as a script call's
    // string argument, which costs seconds per 16 MB.
    [WIRE.methods.deliverBytes](bytes) {
      bridge[WIRE.methods.deliver](names.decode(bytes));
    },
    // Chunks of streams' bytes, from the page channel (or as base64 text
    // when the program runs without it): records of (u32 name length, name,
    // u32 data length, data), little-endian. Listeners get views of it. A name
    // length with the records flag set marks data that is the JSON text of
    // records (as `deliver` takes) which follow that stream's bytes before them.
    [WIRE.methods.emitParcel](parcel) {
      const bytes = typeof parcel === "string" ? decodeBase64(parcel) : parcel;
      const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
      for (let at = 0; at + 4 <= bytes.length; ) {
        const head = view.getUint32(at, true);
        const listed = (head & WIRE.recordsFlag) !== 0;
        const nameLength = listed ? head - WIRE.recordsFlag : head;
        const event = names.decode(bytes.subarray(at + 4, at + 4 + nameLength));
        at += 4 + nameLength;
        const length = view.getUint32(at, true);
        const data = bytes.subarray(at + 4, at + 4 + length);
        if (listed) bridge[WIRE.methods.deliver](names.decode(data));
        else deliver(event, data);
        at += 4 + length;
      }
    },
  };
  Object.defineProperty(window, "__ORVANE__", { value: Object.freeze(bridge) });
})();
