/**
 * Makes a session's output fit to hand the emulator as bytes. The back end cuts
 * its output at arbitrary byte boundaries, and the emulator's UTF-8 decoding
 * falls short of what the view must show (a streaming TextDecoder's text): it
 * drops invalid bytes silently, and it loses a character cut between two
 * writes when a continuation byte it holds is 0x80 (U+1000 cut after two bytes).
 * So every invalid sequence becomes EF BF BD (U+FFFD, one per maximal subpart,
 * as TextDecoder does), and an unfinished character at a block's end is held
 * back and put before the next block: the emulator only ever sees whole,
 * valid characters.
 */
export interface OutputRepairer {
  /**
   * The bytes to write for this block. A valid block comes back as itself, unless a
   * character was held from the block before or is cut at its end.
   */
  repair(bytes: Uint8Array): Uint8Array;
  /** The replacement for a character left unfinished when the stream ends. */
  finish(): string;
}

const EMPTY = new Uint8Array(0);

/**
 * The UTF-8 sequence whose lead byte (0x80 or above) is at `i`: its length when
 * it is whole and valid; 0 when the bytes up to the end are the start of a
 * valid one; -k when its first k bytes are an invalid sequence's maximal subpart.
 */
function sequenceAt(b: Uint8Array, i: number): number {
  const lead = b[i];
  let need: number;
  let lo = 0x80;
  let hi = 0xbf;
  if (lead < 0xc2) return -1;
  if (lead < 0xe0) need = 1;
  else if (lead < 0xf0) {
    need = 2;
    if (lead === 0xe0) lo = 0xa0; // overlong
    else if (lead === 0xed) hi = 0x9f; // surrogates
  } else if (lead < 0xf5) {
    need = 3;
    if (lead === 0xf0) lo = 0x90; // overlong
    else if (lead === 0xf4) hi = 0x8f; // above U+10FFFF
  } else return -1;
  const n = b.length;
  for (let k = 1; k <= need; k++) {
    if (i + k >= n) return 0;
    const c = b[i + k];
    if (c < lo || c > hi) return -k;
    lo = 0x80;
    hi = 0xbf;
  }
  return need + 1;
}

/**
 * A block as bytes and, over its 4-byte-aligned middle, as words, so a run of
 * ASCII is checked four bytes at a time.
 */
interface Block {
  bytes: Uint8Array;
  words: Uint32Array;
  /** The index of the first byte the words cover. */
  head: number;
}

const NO_WORDS = new Uint32Array(0);

function asBlock(bytes: Uint8Array): Block {
  const head = (4 - (bytes.byteOffset & 3)) & 3;
  const count = bytes.length > head ? (bytes.length - head) >> 2 : 0;
  return { bytes, words: count ? new Uint32Array(bytes.buffer, bytes.byteOffset + head, count) : NO_WORDS, head };
}

/** Where the run of whole, valid characters from `i` ends. */
function validEnd({ bytes: b, words, head }: Block, i: number): number {
  const n = b.length;
  const wn = words.length;
  while (i < n) {
    if (b[i] < 0x80) {
      i++;
      if (((i - head) & 3) === 0) {
        let w = (i - head) >> 2;
        while (w < wn && (words[w] & 0x80808080) === 0) w++;
        i = head + 4 * w;
      }
      continue;
    }
    // The common two- and three-byte forms inline; the rest, and any doubt, below.
    const c = b[i];
    if (c >= 0xc2 && c < 0xe0 && i + 1 < n && (b[i + 1] & 0xc0) === 0x80) {
      i += 2;
      continue;
    }
    if (c > 0xe0 && c < 0xf0 && c !== 0xed && i + 2 < n && (b[i + 1] & 0xc0) === 0x80 && (b[i + 2] & 0xc0) === 0x80) {
      i += 3;
      continue;
    }
    const r = sequenceAt(b, i);
    if (r <= 0) return i;
    i += r;
  }
  return n;
}

export function createOutputRepairer(): OutputRepairer {
  let held = EMPTY;
  return {
    repair(bytes) {
      let input = bytes;
      if (held.length) {
        input = new Uint8Array(held.length + bytes.length);
        input.set(held);
        input.set(bytes, held.length);
        held = EMPTY;
      }
      const block = asBlock(input);
      const n = input.length;
      let end = validEnd(block, 0);
      if (end === n) return input;

      let out: Uint8Array | undefined;
      let o = 0;
      let from = 0;
      while (end < n) {
        const r = sequenceAt(input, end);
        if (r === 0) {
          held = input.slice(end);
          break;
        }
        // Each invalid byte grows to at most three.
        out ??= new Uint8Array(end + 3 * (n - end));
        o = copy(input, from, end, out, o);
        out[o++] = 0xef;
        out[o++] = 0xbf;
        out[o++] = 0xbd;
        from = end - r;
        end = validEnd(block, from);
      }
      if (!out) return input.subarray(0, end);
      return out.subarray(0, copy(input, from, end, out, o));
    },
    finish() {
      const unfinished = held.length > 0;
      held = EMPTY;
      return unfinished ? "\uFFFD" : "";
    },
  };
}

/** Copies input[from, end) to `out` at `o`; a short run byte by byte, which beats making a view of it. */
function copy(input: Uint8Array, from: number, end: number, out: Uint8Array, o: number): number {
  if (end - from > 32) out.set(input.subarray(from, end), o);
  else for (let k = from; k < end; k++) out[o + k - from] = input[k];
  return o + end - from;
}

/** The emulator parses a write in slices of this many bytes, cut anywhere. */
const EMULATOR_SLICE = 131072;

/**
 * Valid UTF-8 in pieces the emulator parses whole, each cut at a character's
 * start, so it never has to join a character across its own slices.
 */
export function emulatorPieces(bytes: Uint8Array): Uint8Array[] {
  if (bytes.length <= EMULATOR_SLICE) return [bytes];
  const pieces: Uint8Array[] = [];
  let from = 0;
  while (bytes.length - from > EMULATOR_SLICE) {
    let end = from + EMULATOR_SLICE;
    while ((bytes[end] & 0xc0) === 0x80) end--;
    pieces.push(bytes.subarray(from, end));
    from = end;
  }
  pieces.push(bytes.subarray(from));
  return pieces;
}
