// Deliveries the window's own encoders wrote (sample_writer.cpp), read by the
// bridge the window injects, handed over the way the page channel does: the
// page's listeners and calls get exactly what the window wrote.
//
//   node round_trip.mjs path/to/orvane_wire_sample
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";

const writer = process.argv[2];
const run = (...args) => execFileSync(writer, args);

const posted = [];
const win = { webkit: { messageHandlers: { orvane: { postMessage: (text) => posted.push(JSON.parse(text)) } } } };
new Function("window", run("script").toString("utf8"))(win);
const bridge = win.__ORVANE__;
const methods = JSON.parse(run("names").toString("utf8")).methods;

const heard = [];
const decoder = new TextDecoder();
const shown = (payload) => (payload instanceof Uint8Array ? decoder.decode(payload) : JSON.stringify(payload));
for (const event of ["ev", "ssh-output-s1", "ssh-status-s1", "local-shell-output-l1"]) {
  void bridge.listen(event, (e) => heard.push(`${event}: ${shown(e.payload)}`));
}
let secondStream = null;
void bridge.listen("ssh-output-s2", (e) => (secondStream = e.payload.slice()));

const answers = [];
for (const cmd of ["value", "error", "base64 bytes", "bytes"]) {
  bridge.invoke(cmd).then(
    (value) => answers.push([cmd, "ok", value]),
    (error) => answers.push([cmd, "refused", error]),
  );
}
const ids = posted.map((m) => String(m.id));
assert.equal(ids.length, 4);

// The page channel's part: frames of (u32 length, kind, u64 number, payload),
// each to its taker in the bridge.
const wire = run("frames", ...ids);
const kinds = [];
for (let at = 0; at < wire.length; ) {
  const length = wire.readUInt32LE(at);
  assert.ok(at + 4 + length <= wire.length, "a frame runs past the end");
  const kind = String.fromCharCode(wire[at + 4]);
  const payload = new Uint8Array(wire.subarray(at + 13, at + 4 + length));
  kinds.push(kind);
  if (kind === "R") bridge[methods.deliverBytes](payload);
  else if (kind === "P") bridge[methods.emitParcel](payload);
  else if (kind === "B") bridge[methods.settleBytes](Number(Buffer.from(payload).readBigInt64LE(0)), payload.subarray(8));
  at += 4 + length;
}
assert.deepEqual(kinds, ["R", "P", "B"]);
await new Promise((resolve) => setTimeout(resolve, 0));

assert.deepEqual(heard, [
  'ev: {"name":"naïve 日本"}',
  "ssh-output-s1: hello wörld",
  'ssh-status-s1: "disconnected"',
  'local-shell-output-l1: "$ "',
  "ssh-output-s1: after",
]);
const everyByte = Uint8Array.from({ length: 256 }, (_, i) => i);
assert.deepEqual(secondStream, everyByte);
const byName = Object.fromEntries(answers.map(([cmd, how, value]) => [cmd, [how, value]]));
assert.deepEqual(byName["value"], ["ok", { listed: "naïve 日本.txt" }]);
assert.deepEqual(byName["error"], ["refused", "No such file"]);
assert.deepEqual(byName["base64 bytes"], ["ok", everyByte]);
assert.deepEqual(byName["bytes"], ["ok", everyByte]);
console.log("the page read what the window wrote");
