import { tip } from "./tooltip_store";
import "./tooltip.css";

export function TooltipLayer() {
  const t = tip.value;
  if (!t) return null;
  const left = Math.min(Math.max(t.x, 140), window.innerWidth - 140);
  return (
    <div
      class={`tooltip ink small ${t.below ? "below" : "above"}`}
      role="tooltip"
      style={{ left: `${left}px`, top: `${t.y}px` }}
    >
      {t.text}
    </div>
  );
}
