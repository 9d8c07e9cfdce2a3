// The page's own line icons, drawn on a 24-pixel grid in the current text colour.

export type IconName =
  | "minimize"
  | "close"
  | "settings"
  | "chevron"
  | "plus"
  | "edit"
  | "trash"
  | "stop"
  | "globe"
  | "telegram"
  | "discord"
  | "vk"
  | "youtube"
  | "check"
  | "shield"
  | "arrow"
  | "grip"
  | "eye"
  | "eyeOff"
  | "folder";

const PATHS: Record<IconName, string> = {
  minimize: "M6 12.5h12",
  close: "M7 7l10 10M17 7L7 17",
  settings:
    "M12 8.6a3.4 3.4 0 1 0 0 6.8 3.4 3.4 0 0 0 0-6.8zM19 12c0-.5 0-1-.1-1.4l2-1.6-2-3.4-2.4.9a7 7 0 0 0-2.4-1.4L13.7 2.6h-3.4l-.4 2.5a7 7 0 0 0-2.4 1.4l-2.4-.9-2 3.4 2 1.6a7 7 0 0 0 0 2.8l-2 1.6 2 3.4 2.4-.9c.7.6 1.5 1.1 2.4 1.4l.4 2.5h3.4l.4-2.5c.9-.3 1.7-.8 2.4-1.4l2.4.9 2-3.4-2-1.6c.1-.4.1-.9.1-1.4z",
  chevron: "M7 10l5 5 5-5",
  plus: "M12 5v14M5 12h14",
  edit: "M4 20h4L19 9l-4-4L4 16v4zM13.5 6.5l4 4",
  trash: "M5 7h14M10 7V4.5h4V7M7 7l1 13h8l1-13",
  stop: "M7 7h10v10H7z",
  globe:
    "M12 3a9 9 0 1 0 0 18 9 9 0 0 0 0-18zM3.5 9h17M3.5 15h17M12 3c-2.6 2.6-3.6 5.6-3.6 9s1 6.4 3.6 9c2.6-2.6 3.6-5.6 3.6-9s-1-6.4-3.6-9z",
  telegram: "M3 11.5l17-7-3 15-5.5-4.2L8.8 18l.4-4.6L17 7.5l-9.6 5.6z",
  discord:
    "M7.5 7.2C9 6.5 10.5 6.2 12 6.2s3 .3 4.5 1c1.6 2.3 2.4 4.9 2.3 8-1.3 1-2.6 1.7-4 2l-.9-1.6M7.5 7.2c-1.6 2.3-2.4 4.9-2.3 8 1.3 1 2.6 1.7 4 2l.9-1.6M8 15.2c2.7 1.2 5.3 1.2 8 0M9.6 12.2h.01M14.4 12.2h.01",
  vk: "M3.5 7.5h3c.8 3.4 2.3 5.6 3.8 6.2V7.5h2.8v3.7c1.4-.2 2.9-1.9 3.4-3.7h2.8c-.4 2.2-2 4-3.3 4.8 1.3.6 3 2.2 3.7 4.7h-3.1c-.6-1.8-2-3.2-3.5-3.4V17h-.5c-5 0-8.1-3.4-8.1-9.5z",
  youtube:
    "M3.5 8.2c.2-1.4 1.2-2.3 2.6-2.4C8 5.6 10 5.5 12 5.5s4 .1 5.9.3c1.4.1 2.4 1 2.6 2.4.2 1.3.3 2.5.3 3.8s-.1 2.5-.3 3.8c-.2 1.4-1.2 2.3-2.6 2.4-1.9.2-3.9.3-5.9.3s-4-.1-5.9-.3c-1.4-.1-2.4-1-2.6-2.4-.2-1.3-.3-2.5-.3-3.8s.1-2.5.3-3.8zM10.2 9.3v5.4l4.6-2.7z",
  check: "M5 12.5l4.5 4.5L19 7.5",
  shield: "M12 3l7 3v5.5c0 4.4-3 8-7 9.5-4-1.5-7-5.1-7-9.5V6z",
  arrow: "M5 12h13M13 7l5 5-5 5",
  grip: "M9 7h.01M15 7h.01M9 12h.01M15 12h.01M9 17h.01M15 17h.01",
  eye: "M2.5 12S6 5.5 12 5.5 21.5 12 21.5 12 18 18.5 12 18.5 2.5 12 2.5 12zM12 9.2a2.8 2.8 0 1 0 0 5.6 2.8 2.8 0 0 0 0-5.6z",
  eyeOff:
    "M4 4l16 16M10.6 6A9.7 9.7 0 0 1 12 5.5c6 0 9.5 6.5 9.5 6.5a16 16 0 0 1-2.6 3.4M6.6 7.3C4 9 2.5 12 2.5 12S6 18.5 12 18.5c1.6 0 3-.4 4.2-1.1M9.9 10a2.8 2.8 0 0 0 4 4",
  folder:
    "M3.5 7.5V18a1.5 1.5 0 0 0 1.5 1.5h14a1.5 1.5 0 0 0 1.5-1.5V9a1.5 1.5 0 0 0-1.5-1.5h-7L10 5H5a1.5 1.5 0 0 0-1.5 1.5z",
};

export function Icon({ name, size = 18 }: { name: IconName; size?: number }) {
  return (
    <svg
      class={`icon icon-${name}`}
      width={size}
      height={size}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      stroke-width={name === "grip" ? 3 : 1.7}
      stroke-linecap="round"
      stroke-linejoin="round"
      aria-hidden="true"
    >
      <path d={PATHS[name]} />
    </svg>
  );
}

// The built-in icon of a social link: by its `icon`, else by its label, else a globe.
export function socialIcon(icon: string, label: string): IconName {
  const known: IconName[] = ["telegram", "discord", "vk", "youtube"];
  for (const key of [icon, label]) {
    const k = key.trim().toLowerCase();
    const hit = known.find((n) => k === n || (k !== "" && k.includes(n)));
    if (hit) return hit;
  }
  return "globe";
}
