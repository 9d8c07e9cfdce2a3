// The brush font is shipped in pieces: the pieces the page names must really hold the tile glyphs,
// or the tiles fall back to a system font that may have no such characters at all.

import { readFileSync } from "node:fs";
import { brotliDecompressSync } from "node:zlib";
import { describe, expect, it } from "vitest";

const css = readFileSync(new URL("./fonts.css", import.meta.url), "utf8");

// The font files that a family's faces name, with their unicode ranges.
function facesOf(family: string): { file: URL; range: string }[] {
  const faces = [...css.matchAll(/@font-face\s*{([^}]*)}/g)].map((m) => m[1] ?? "");
  return faces
    .filter((body) => body.includes(`font-family: "${family}"`))
    .map((body) => ({
      file: new URL(/url\("([^"]+)"\)/.exec(body)?.[1] ?? "", import.meta.url),
      range: /unicode-range:\s*([^;]+);/.exec(body)?.[1] ?? "",
    }));
}

function inRange(range: string, cp: number): boolean {
  return range.split(",").some((part) => {
    const [a, b] = part.trim().slice(2).split("-");
    const lo = parseInt(a ?? "", 16);
    const hi = b === undefined ? lo : parseInt(b, 16);
    return cp >= lo && cp <= hi;
  });
}

function base128(buf: Buffer, at: { pos: number }): number {
  let value = 0;
  for (let i = 0; i < 5; i++) {
    const byte = buf[at.pos++] ?? 0;
    value = value * 128 + (byte & 0x7f);
    if ((byte & 0x80) === 0) return value;
  }
  throw new Error("bad UIntBase128");
}

// The decompressed "cmap" table of a WOFF2 file.
function woff2Cmap(buf: Buffer): Buffer {
  expect(buf.toString("latin1", 0, 4)).toBe("wOF2");
  const numTables = buf.readUInt16BE(12);
  const compressedSize = buf.readUInt32BE(20);
  const at = { pos: 48 };
  let offset = 0;
  let cmap: { offset: number; length: number } | null = null;
  for (let i = 0; i < numTables; i++) {
    const flags = buf[at.pos++] ?? 0;
    const tagIndex = flags & 0x3f;
    if (tagIndex === 63) at.pos += 4;
    const transform = flags >> 6;
    const origLength = base128(buf, at);
    const glyfOrLoca = tagIndex === 10 || tagIndex === 11;
    const transformed = glyfOrLoca ? transform === 0 : transform !== 0;
    const length = transformed ? base128(buf, at) : origLength;
    if (tagIndex === 0) cmap = { offset, length };
    offset += length;
  }
  const data = brotliDecompressSync(buf.subarray(at.pos, at.pos + compressedSize));
  if (!cmap) throw new Error("no cmap table");
  return data.subarray(cmap.offset, cmap.offset + cmap.length);
}

// The glyph of a code point through the Unicode subtables (format 4 or 12); 0 when none.
function glyphOf(cmap: Buffer, cp: number): number {
  const count = cmap.readUInt16BE(2);
  for (let i = 0; i < count; i++) {
    const sub = cmap.readUInt32BE(4 + i * 8 + 4);
    const format = cmap.readUInt16BE(sub);
    if (format === 12) {
      const groups = cmap.readUInt32BE(sub + 12);
      for (let g = 0; g < groups; g++) {
        const at = sub + 16 + g * 12;
        const start = cmap.readUInt32BE(at);
        if (cp >= start && cp <= cmap.readUInt32BE(at + 4))
          return cmap.readUInt32BE(at + 8) + cp - start;
      }
    } else if (format === 4) {
      const segs = cmap.readUInt16BE(sub + 6) / 2;
      const ends = sub + 14;
      const starts = ends + segs * 2 + 2;
      const deltas = starts + segs * 2;
      const ranges = deltas + segs * 2;
      for (let s = 0; s < segs; s++) {
        if (cp > cmap.readUInt16BE(ends + s * 2)) continue;
        const start = cmap.readUInt16BE(starts + s * 2);
        if (cp < start) break;
        const delta = cmap.readInt16BE(deltas + s * 2);
        const rangeOffset = cmap.readUInt16BE(ranges + s * 2);
        if (rangeOffset === 0) return (cp + delta) & 0xffff;
        const glyph = cmap.readUInt16BE(ranges + s * 2 + rangeOffset + (cp - start) * 2);
        return glyph === 0 ? 0 : (glyph + delta) & 0xffff;
      }
    }
  }
  return 0;
}

describe("packaged fonts", () => {
  it.each(["金", "票", "符", "友"])("the brush font draws %s", (glyph) => {
    const cp = glyph.codePointAt(0) ?? 0;
    const face = facesOf("Ma Shan Zheng").find((f) => inRange(f.range, cp));
    expect(face, "a face whose range covers it").toBeDefined();
    expect(glyphOf(woff2Cmap(readFileSync(face?.file ?? "")), cp)).toBeGreaterThan(0);
  });

  it.each([
    { family: "Manrope", text: "Играть · Play" },
    { family: "Forum", text: "Аккаунты Accounts" },
  ])("$family covers Latin and Cyrillic", ({ family, text }) => {
    for (const ch of text.replace(/\s/g, "")) {
      const cp = ch.codePointAt(0) ?? 0;
      const face = facesOf(family).find((f) => inRange(f.range, cp));
      expect(face, ch).toBeDefined();
      expect(glyphOf(woff2Cmap(readFileSync(face?.file ?? "")), cp), ch).toBeGreaterThan(0);
    }
  });
});
