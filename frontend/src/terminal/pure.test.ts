import { describe, expect, it } from "vitest";
import { createOutputDecoder } from "./outputDecoder";
import { reconnectFailureText } from "../lib/reconnectError";
import { urlFromSelection } from "./urlSelection";

const bytes = (s: string) => new TextEncoder().encode(s);
const u8 = (...b: number[]) => new Uint8Array(b);

describe("output decoding", () => {
  it.each([
    ["a two-byte character", "é", [1]],
    ["the euro sign cut after its first byte", "€", [1]],
    ["the euro sign cut after its second byte", "€", [2]],
    ["a four-byte character cut into three blocks", "😀", [1, 3]],
    ["text around a cut character", "ab€cd", [3, 4]],
  ])("keeps %s intact across blocks", (_, text, cuts) => {
    const all = bytes(text);
    const decoder = createOutputDecoder();
    let out = "";
    let from = 0;
    for (const cut of [...cuts, all.length]) {
      out += decoder.decode(all.slice(from, cut));
      from = cut;
    }
    expect(out).toBe(text);
  });

  it("decodes mixed text cut at every pair of places", () => {
    const text = "a€😀é\u0000z\u{10FFFF}";
    const all = bytes(text);
    for (let i = 0; i <= all.length; i++) {
      for (let j = i; j <= all.length; j++) {
        const decoder = createOutputDecoder();
        const out =
          decoder.decode(all.subarray(0, i)) +
          decoder.decode(all.subarray(i, j)) +
          decoder.decode(all.subarray(j)) +
          decoder.finish();
        expect(out, `cut at ${i} and ${j}`).toBe(text);
      }
    }
  });

  it("replaces invalid bytes and a character left unfinished at the end", () => {
    const decoder = createOutputDecoder();
    expect(decoder.decode(u8(0x61, 0xff, 0x62))).toBe("a\uFFFDb");
    expect(decoder.decode(u8(0xe2, 0x82))).toBe("");
    expect(decoder.finish()).toBe("\uFFFD");
  });

  it("keeps each session's unfinished character to itself", () => {
    const one = createOutputDecoder();
    const two = createOutputDecoder();
    expect(one.decode(u8(0xe2, 0x82))).toBe("");
    expect(two.decode(u8(0x78))).toBe("x");
    expect(one.decode(u8(0xac))).toBe("€");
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
