// Small brush emblems of the eight character classes; a question mark for any other.

const CLASSES = [
  "warrior",
  "mage",
  "archer",
  "cleric",
  "werebeast",
  "druid",
  "shaman",
  "assassin",
] as const;
export type ClassName = (typeof CLASSES)[number];

export const knownClass = (name: string): ClassName | null =>
  (CLASSES as readonly string[]).includes(name) ? (name as ClassName) : null;

const DRAWINGS: Record<ClassName, { d: string; fill?: string }> = {
  // A sword with a cross-guard.
  warrior: { d: "M12 3l1.6 2v9.5h-3.2V5zM7.5 14.5h9M12 14.5V19M10.3 21h3.4" },
  // A star over an orb.
  mage: {
    d: "M12 3.5l1.2 3 3 .3-2.3 2 .7 3-2.6-1.6-2.6 1.6.7-3-2.3-2 3-.3zM7 17.5a5 2.6 0 0 0 10 0",
  },
  // A drawn bow with an arrow.
  archer: { d: "M6 4c5 2.5 5 13.5 0 16M6 4v16M4 12h15M16 9.5l3 2.5-3 2.5" },
  // A radiant cross.
  cleric: { d: "M12 4v16M7 9h10M5.5 5.5l2 2M18.5 5.5l-2 2M5.5 18.5l2-2M18.5 18.5l-2-2" },
  // Three claw marks.
  werebeast: { d: "M7 4c1.5 5 1.3 11-1 16M12 3.5c1.2 5.5 1 11.5-.5 17M17 4c1.3 5 1 11-1.5 16" },
  // A leaf with its veins.
  druid: { d: "M5 19C5 9 11 4.5 19.5 4.5 19.5 13 15 19 5 19zM5 19l9-9M9.5 14.5h4M12 12V8" },
  // A flame over a totem.
  shaman: {
    d: "M12 3c2.5 2.8 3.5 4.8 3.5 6.5a3.5 3.5 0 0 1-7 0c0-1.2.6-2.2 1.5-3 .3 1.3 1 2 2 2.2-.6-2-.4-3.8 0-5.7zM9 15h6v6H9zM9 18h6",
  },
  // A curved dagger.
  assassin: {
    d: "M18.5 4.5c-4 2-7.5 6.5-9 10.5l2 2c4-1.5 8.5-5 9-10.5zM9.5 15L5.5 19M7 13.5l3.5 3.5",
  },
};

export function ClassEmblem({ name, size = 30 }: { name: string; size?: number }) {
  const cls = knownClass(name);
  return (
    <span class={`emblem ${cls ? `emblem-${cls}` : "emblem-unknown"}`} aria-hidden="true">
      <svg width={size} height={size} viewBox="0 0 24 24" fill="none">
        <circle cx="12" cy="12" r="11" class="emblem-disc" />
        {cls ? (
          <path
            d={DRAWINGS[cls].d}
            stroke="currentColor"
            stroke-width="1.6"
            stroke-linecap="round"
            stroke-linejoin="round"
            transform="translate(2.4 2.4) scale(0.8)"
          />
        ) : (
          <text x="12" y="16.5" text-anchor="middle" font-size="13" fill="currentColor">
            ?
          </text>
        )}
      </svg>
    </span>
  );
}
