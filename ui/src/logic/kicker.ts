// The hero's kicker split for drawing: " · " separators become dividers and words of the form
// "x" and a number ("x2", "x1.5") are emphasised.

export type KickerPart = { kind: "text" | "strong"; text: string } | { kind: "divider" };

const MULTIPLIER = /(?<![\p{L}\p{N}])([xX]\d+(?:[.,]\d+)?)(?![\p{L}\p{N}])/u;

export function kickerParts(text: string): KickerPart[] {
  const out: KickerPart[] = [];
  text.split(" · ").forEach((piece, i) => {
    if (i > 0) out.push({ kind: "divider" });
    for (const [j, bit] of piece.split(MULTIPLIER).entries()) {
      if (bit === "") continue;
      out.push({ kind: j % 2 === 1 ? "strong" : "text", text: bit });
    }
  });
  return out;
}
