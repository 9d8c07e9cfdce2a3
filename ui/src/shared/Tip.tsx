import { cloneElement, type VNode } from "preact";
import { useEffect, useRef } from "preact/hooks";
import { TIMING } from "../theme/timing";
import { tip } from "./tooltip_store";

interface Props {
  text: string | null | undefined;
  // Show the text only when the element's own text is cut off.
  onlyWhenCut?: boolean;
  below?: boolean;
  children: VNode<{ ref?: unknown }>;
}

const isCut = (el: HTMLElement): boolean =>
  el.scrollWidth > el.clientWidth + 1 || el.scrollHeight > el.clientHeight + 1;

// True when nothing (a dialog's veil, a menu) covers the element's middle: a button that keeps the
// focus under a dialog it opened shows no tip over that dialog.
export const isUncovered = (el: HTMLElement): boolean => {
  if (!el.isConnected) return false;
  const r = el.getBoundingClientRect();
  const top = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
  return top !== null && (top === el || el.contains(top));
};

// Gives its one child a tooltip that appears after a short hover or keyboard focus.
export function Tip({ text, onlyWhenCut = false, below = false, children }: Props) {
  const ref = useRef<HTMLElement>(null);
  useEffect(() => {
    const el = ref.current;
    if (!el || !text) return;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const show = () => {
      clearTimeout(timer);
      timer = setTimeout(() => {
        if (onlyWhenCut && !isCut(el)) return;
        if (!isUncovered(el)) return;
        const r = el.getBoundingClientRect();
        tip.value = { text, x: r.left + r.width / 2, y: below ? r.bottom : r.top, below };
      }, TIMING.tooltipDelayMs);
    };
    const hide = () => {
      clearTimeout(timer);
      if (tip.value?.text === text) tip.value = null;
    };
    el.addEventListener("mouseenter", show);
    el.addEventListener("focus", show);
    el.addEventListener("mouseleave", hide);
    el.addEventListener("blur", hide);
    el.addEventListener("mousedown", hide);
    return () => {
      hide();
      el.removeEventListener("mouseenter", show);
      el.removeEventListener("focus", show);
      el.removeEventListener("mouseleave", hide);
      el.removeEventListener("blur", hide);
      el.removeEventListener("mousedown", hide);
    };
  }, [text, onlyWhenCut, below]);
  return cloneElement(children, { ref });
}
