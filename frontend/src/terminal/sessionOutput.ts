import type { Terminal } from "@xterm/xterm";
import { onLocalShellOutput, onSshOutput, onSshStatus } from "../api";
import type { Lifetime } from "./lifetime";
import { createOutputRepairer, emulatorPieces } from "./outputRepair";

const ESC = "\x1b";
const disconnectedNotice = `\r\n${ESC}[31m[DISCONNECTED]${ESC}[0m\r\n`;

const noop = () => undefined;

/** Keeps a subscription while `life` lasts; one that arrives after its end is ended at once. */
function keep(subscription: Promise<() => void>, life: Lifetime) {
  subscription.then((unlisten) => life.onEnd(unlisten), noop);
}

/** Writes a local shell's output to the emulator as it came, acknowledging each chunk once taken. */
export function feedLocalOutput(term: Terminal, sessionId: string, life: Lifetime) {
  keep(
    onLocalShellOutput(sessionId, (text, done) => {
      if (!life.alive) return done();
      term.write(text, done);
    }),
    life,
  );
}

/**
 * Writes an SSH session's output to the emulator as one stream of text, and
 * ends it with the red notice when the session is lost: on its disconnected
 * status, or when the returned `lose` is called. `lost` hears it, once.
 */
export function feedSshOutput(term: Terminal, sessionId: string, life: Lifetime, lost: () => void): () => void {
  const repairer = createOutputRepairer();
  let ended = false;
  const lose = () => {
    if (!life.alive || ended) return;
    ended = true;
    term.write(repairer.finish() + disconnectedNotice);
    lost();
  };
  keep(
    onSshOutput(sessionId, (bytes, done) => {
      if (!life.alive) return done();
      const out = repairer.repair(bytes);
      if (!out.length) return done();
      const pieces = emulatorPieces(out);
      pieces.forEach((piece, i) => term.write(piece, i === pieces.length - 1 ? done : undefined));
    }),
    life,
  );
  keep(
    onSshStatus(sessionId, (status) => {
      if (status === "disconnected") lose();
    }),
    life,
  );
  return lose;
}
