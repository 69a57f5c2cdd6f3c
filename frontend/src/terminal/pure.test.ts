import { describe, expect, it } from "vitest";
import { reconnectFailureText } from "../lib/reconnectError";
import { emulatorDecoder } from "./fakeXterm";
import { createOutputRepairer, emulatorPieces } from "./outputRepair";
import { urlFromSelection } from "./urlSelection";

const bytes = (s: string) => new TextEncoder().encode(s);
const u8 = (...b: number[]) => new Uint8Array(b);
const hex = (b: Uint8Array) => Array.from(b, (x) => x.toString(16).padStart(2, "0")).join(" ");
const concat = (parts: Uint8Array[]) => {
  const all = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const p of parts) {
    all.set(p, at);
    at += p.length;
  }
  return all;
};
const split = (all: Uint8Array, cuts: number[]) => [0, ...cuts].map((from, i) => all.subarray(from, [...cuts, all.length][i]));

/** What the screen shows for a stream arriving in `blocks`, written as the view writes it. */
function shown(blocks: Uint8Array[]): string {
  const repairer = createOutputRepairer();
  const decode = emulatorDecoder();
  let text = "";
  for (const block of blocks) for (const piece of emulatorPieces(repairer.repair(block))) text += decode(piece);
  return text + repairer.finish();
}

/**
 * What a streaming TextDecoder makes of the whole stream, as the screen shows
 * it: the emulator drops U+FEFF (a zero-width no-break space) wherever it
 * appears, from text writes as well as bytes, so it never showed. That the
 * repairer itself passes it on is checked against the repaired bytes.
 */
const expectedOnScreen = (all: Uint8Array) => new TextDecoder().decode(all).replaceAll("\uFEFF", "");

/** The repaired blocks must each be whole, valid UTF-8 and together carry exactly the decoder's text. */
function expectRepairedLikeDecoder(blocks: Uint8Array[], what: string) {
  const repairer = createOutputRepairer();
  const strict = new TextDecoder("utf-8", { fatal: true, ignoreBOM: true });
  let text = "";
  for (const block of blocks) {
    const out = repairer.repair(block);
    expect(() => strict.decode(out), `${what}: block ${hex(block)} gave ${hex(out)}`).not.toThrow();
    text += strict.decode(out);
  }
  text += repairer.finish();
  expect(text, what).toBe(new TextDecoder("utf-8", { ignoreBOM: true }).decode(concat(blocks)));
}

/** A small seeded generator, so a failing stream can be replayed. */
function random(seed: number) {
  return () => {
    seed = (seed + 0x6d2b79f5) | 0;
    let t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

function randomStream(rand: () => number): Uint8Array {
  const pick = <T>(xs: readonly T[]) => xs[Math.floor(rand() * xs.length)];
  const int = (lo: number, hi: number) => lo + Math.floor(rand() * (hi - lo + 1));
  const scalar = () => pick([() => int(0x80, 0x7ff), () => int(0x800, 0xd7ff), () => int(0xe000, 0xffff), () => int(0x10000, 0x10ffff)])();
  const char = (cp: number) => [...bytes(String.fromCodePoint(cp))];
  const edges = [0x80, 0x7ff, 0x800, 0x1000, 0xd7ff, 0xe000, 0xfeff, 0xfffd, 0xffff, 0x10000, 0x40000, 0x10ffff];
  const tokens: (() => number[])[] = [
    () => [int(0, 0x7f)],
    () => [...bytes("ls -l\r\n\x1b[1;31m")],
    () => char(scalar()),
    () => char(pick(edges)),
    () => [pick([0x80, 0x8f, 0xbf, 0xc0, 0xc1, 0xf5, 0xf8, 0xfe, 0xff])],
    // overlong forms
    () => pick([[0xc0, 0x80], [0xc1, 0xbf], [0xe0, 0x80, 0x80], [0xe0, 0x9f, 0xbf], [0xf0, 0x80, 0x80, 0x80], [0xf0, 0x8f, 0xbf, 0xbf]]),
    // surrogates
    () => pick([[0xed, 0xa0, 0x80], [0xed, 0xaf, 0xbf], [0xed, 0xb0, 0x80], [0xed, 0xbf, 0xbf]]),
    // above U+10FFFF
    () => pick([[0xf4, 0x90, 0x80, 0x80], [0xf4, 0xbf, 0xbf, 0xbf], [0xf5, 0x80, 0x80, 0x80], [0xf7, 0xbf, 0xbf, 0xbf]]),
    // a character cut short
    () => {
      const c = char(rand() < 0.5 ? scalar() : pick(edges));
      return c.slice(0, int(1, c.length - 1));
    },
    () => [int(0, 0xff)],
  ];
  const out: number[] = [];
  for (let n = int(0, 40); n > 0; n--) out.push(...pick(tokens)());
  return Uint8Array.from(out);
}

describe("output repair", () => {
  it("random streams cut at random places show what a streaming decoder shows", () => {
    for (let seed = 1; seed <= 3000; seed++) {
      const rand = random(seed);
      const all = randomStream(rand);
      const cuts = Array.from({ length: Math.floor(rand() * 6) }, () => Math.floor(rand() * (all.length + 1))).sort((a, b) => a - b);
      const blocks = split(all, cuts);
      const what = `seed ${seed}: ${hex(all)} cut at ${cuts}`;
      expect(shown(blocks), what).toBe(expectedOnScreen(all));
      expectRepairedLikeDecoder(blocks, what);
    }
  });

  it("mixed text with invalid bytes, cut at every pair of places", () => {
    const all = concat([
      bytes("a€"),
      u8(0xff),
      bytes("\u1000😀"),
      u8(0xe2, 0x82),
      bytes("\u{10000}é\u0000"),
      u8(0xed, 0xa0, 0x80),
      bytes("z\u{10FFFF}\u0800"),
      u8(0xf0, 0x9f),
    ]);
    for (let i = 0; i <= all.length; i++) {
      for (let j = i; j <= all.length; j++) {
        expect(shown(split(all, [i, j])), `cut at ${i} and ${j}`).toBe(expectedOnScreen(all));
        expectRepairedLikeDecoder(split(all, [i, j]), `cut at ${i} and ${j}`);
      }
    }
  });

  it.each([
    ["a two-byte character", "é", [1]],
    ["the euro sign cut after its first byte", "€", [1]],
    ["the euro sign cut after its second byte", "€", [2]],
    // the emulator, left to join these itself, loses them
    ["U+1000 cut after its second byte", "\u1000a", [2]],
    ["U+10000 cut after its third byte", "\u{10000}a", [3]],
    ["a four-byte character cut into three blocks", "😀", [1, 3]],
    ["text around a cut character", "ab€cd", [3, 4]],
  ])("keeps %s intact across blocks", (_, text, cuts) => {
    expect(shown(split(bytes(text), cuts))).toBe(text);
  });

  it.each([
    ["an invalid byte", [0x61, 0xff, 0x62], "a\uFFFDb"],
    ["a sequence broken by ASCII", [0xe2, 0x82, 0x41], "\uFFFDA"],
    ["a surrogate", [0xed, 0xa0, 0x80], "\uFFFD\uFFFD\uFFFD"],
    ["an overlong two-byte form", [0xc0, 0x80], "\uFFFD\uFFFD"],
    ["an overlong four-byte form", [0xf0, 0x80, 0x80, 0x80], "\uFFFD\uFFFD\uFFFD\uFFFD"],
    ["a code point above U+10FFFF", [0xf4, 0x90, 0x80, 0x80, 0x7a], "\uFFFD\uFFFD\uFFFD\uFFFDz"],
    ["a lead byte never used", [0xf5, 0x80], "\uFFFD\uFFFD"],
    ["a character broken by another", [0xf0, 0x9f, 0xe2, 0x82, 0xac], "\uFFFD€"],
  ])("replaces %s as the decoder does", (_, input, text) => {
    const repaired = createOutputRepairer().repair(Uint8Array.from(input));
    expect(new TextDecoder().decode(repaired)).toBe(text);
    expect(new TextDecoder().decode(Uint8Array.from(input))).toBe(text);
  });

  it("holds an unfinished character back and shows it as one replacement when the stream ends", () => {
    const repairer = createOutputRepairer();
    expect(hex(repairer.repair(u8(0x61, 0xf0, 0x9f)))).toBe("61");
    expect(hex(repairer.repair(u8(0x98)))).toBe("");
    expect(hex(repairer.repair(u8()))).toBe("");
    expect(repairer.finish()).toBe("\uFFFD");
    expect(repairer.finish()).toBe("");
  });

  it("keeps each session's unfinished character to itself", () => {
    const one = createOutputRepairer();
    const two = createOutputRepairer();
    expect(hex(one.repair(u8(0xe2, 0x82)))).toBe("");
    expect(hex(two.repair(u8(0x78)))).toBe("78");
    expect(hex(one.repair(u8(0xac)))).toBe("e2 82 ac");
    expect(two.finish()).toBe("");
  });

  it.each([
    ["ASCII", new Uint8Array(65536).fill(0x41)],
    ["mixed text", bytes("ls: é € 😀 \u{10FFFF}\r\n".repeat(2000))],
    // the emulator drops U+FEFF itself; the repairer has no business with it
    ["text with U+FEFF", bytes("\uFEFFa\uFEFFb")],
  ])("gives back a valid %s block as the same array", (_, block) => {
    const repairer = createOutputRepairer();
    expect(repairer.repair(block)).toBe(block);
    expect(repairer.repair(block)).toBe(block);
  });

  it.each([
    ["U+1000", "\u1000"],
    ["U+10000", "\u{10000}"],
    ["U+100000", "\u{100000}"],
  ])("a block that grows past the emulator's parse slice keeps %s at the slice's end whole", (_, char) => {
    // 43689 invalid bytes grow to 131067; the ASCII before them moves the character across the slice's end
    for (let lead = 0; lead <= 5; lead++) {
      const all = concat([bytes("x".repeat(lead)), new Uint8Array(43689).fill(0xff), bytes(`${char}a`)]);
      expect(shown([all]), `after ${lead} ASCII`).toBe(expectedOnScreen(all));
    }
  });

  it("cuts a long write at characters' starts into pieces the emulator takes whole", () => {
    const all = bytes("é€😀a".repeat(40000));
    const pieces = emulatorPieces(all);
    expect(pieces.length).toBeGreaterThan(1);
    expect(concat(pieces).every((b, i) => b === all[i])).toBe(true);
    const strict = new TextDecoder("utf-8", { fatal: true });
    for (const piece of pieces) {
      expect(piece.length).toBeLessThanOrEqual(131072);
      expect(() => strict.decode(piece)).not.toThrow();
    }
    expect(emulatorPieces(all.subarray(0, 131072))).toHaveLength(1);
  });
});

describe("web addresses in a selection", () => {
  it.each([
    ["https://example.com/a?b=1&c=2", "https://example.com/a?b=1&c=2"],
    ["http://host:8080", "http://host:8080"],
    ["  https://example.com\n", "https://example.com"],
    ["www.example.com", "https://www.example.com"],
    ["ftp://files.example.com", null],
    ["file:///etc/passwd", null],
    ["javascript:alert(1)", null],
    ["see https://example.com", null],
    ["https://", null],
    ["www.", null],
    ["", null],
  ])("%j opens %j", (selection, url) => {
    expect(urlFromSelection(selection)).toBe(url);
  });
});

describe("reconnection failure texts", () => {
  it.each([
    ["Authentication failed for root", "Reconnection failed: Authentication error"],
    ["Connection TIMEOUT after 30 s", "Reconnection failed: Connection timeout"],
    ["connect: Connection refused", "Reconnection failed: Connection refused"],
    ["authentication timeout", "Reconnection failed: Authentication error"],
    ["Host key mismatch", "Reconnection failed: Host key mismatch"],
  ])("%j logs %j", (error, text) => {
    expect(reconnectFailureText(error)).toBe(text);
  });
});
