import type { ComponentChildren } from "preact";
import { useEffect, useRef, useState } from "preact/hooks";
import "./menu.css";

export interface MenuItem {
  key: string;
  label: ComponentChildren;
  active?: boolean;
  onSelect: () => void;
}

interface Props {
  // The button that opens the menu, drawn by the caller.
  trigger: (open: boolean, toggle: () => void) => ComponentChildren;
  items: MenuItem[];
  align?: "left" | "right";
  up?: boolean;
  testId?: string;
}

// A drop-down list on an ink blot; closes on a choice, on Escape and on a click elsewhere.
export function Menu({ trigger, items, align = "left", up = false, testId }: Props) {
  const [open, setOpen] = useState(false);
  const box = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!open) return;
    const away = (e: MouseEvent) => {
      if (box.current && !box.current.contains(e.target as Node)) setOpen(false);
    };
    const key = (e: KeyboardEvent) => {
      if (e.key === "Escape") {
        e.stopPropagation();
        setOpen(false);
      }
    };
    document.addEventListener("mousedown", away);
    window.addEventListener("keydown", key, true);
    return () => {
      document.removeEventListener("mousedown", away);
      window.removeEventListener("keydown", key, true);
    };
  }, [open]);
  return (
    <div class="menu-box" ref={box}>
      {trigger(open, () => setOpen(!open))}
      {open && (
        <div class={`menu ink small ${align} ${up ? "up" : ""}`} role="menu" data-testid={testId}>
          {items.map((item) => (
            <button
              key={item.key}
              role="menuitem"
              class={`menu-item ${item.active ? "active" : ""}`}
              onClick={() => {
                setOpen(false);
                item.onSelect();
              }}
            >
              {item.label}
            </button>
          ))}
        </div>
      )}
    </div>
  );
}
