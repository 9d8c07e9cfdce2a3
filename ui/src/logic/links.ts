// Links of the top bar and addresses of pictures.

// How many links fit in `available` pixels, `gap` pixels apart; when not all fit, `more` pixels
// are kept for the menu that holds the rest.
export function linksThatFit(
  widths: readonly number[],
  available: number,
  gap: number,
  more: number,
): number {
  const total = widths.reduce((sum, w, i) => sum + w + (i > 0 ? gap : 0), 0);
  if (total <= available) return widths.length;
  let used = 0;
  let count = 0;
  for (const w of widths) {
    const next = used + (count > 0 ? gap : 0) + w;
    if (next + gap + more > available) break;
    used = next;
    count += 1;
  }
  return count;
}

// An address worth sending to open_external: not empty and not "#".
export function openableUrl(url: string | null | undefined): string | null {
  const trimmed = (url ?? "").trim();
  return trimmed === "" || trimmed === "#" ? null : trimmed;
}

// A picture address the page may load: web, data, blob and the page's own addresses as they are,
// an absolute local path through the local-file scheme, anything else nothing.
export function pictureUrl(value: string | null | undefined): string | null {
  const v = (value ?? "").trim();
  if (v === "") return null;
  if (/^(https?:|data:|blob:|tarvel:)/i.test(v)) return v;
  if (v.startsWith("/") && !v.startsWith("//")) {
    const encoded = v
      .split("/")
      .map((segment) => encodeURIComponent(segment))
      .join("/");
    return `tarvel-file://local${encoded}`;
  }
  return null;
}
