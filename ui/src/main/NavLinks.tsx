import { useLayoutEffect, useRef, useState } from "preact/hooks";
import { tLocal, t } from "../i18n";
import { linksThatFit } from "../logic/links";
import { Icon } from "../shared/Icon";
import { Menu } from "../shared/Menu";
import { config } from "../stores/boot";
import { content } from "../stores/content";
import { openUrl } from "../flows/settings";
import { SIZE } from "../theme/timing";

// The content's links when it has any, else the configured ones: as many as fit in the bar, the
// rest in a "more" menu.
export function NavLinks() {
  const fromContent = content.value?.links ?? [];
  const links = fromContent.length > 0 ? fromContent : (config.value?.links ?? []);
  const labels = links.map((l) => tLocal(l.label));
  const box = useRef<HTMLDivElement>(null);
  const measure = useRef<HTMLDivElement>(null);
  const [shown, setShown] = useState(links.length);

  useLayoutEffect(() => {
    const fit = () => {
      if (!box.current || !measure.current) return;
      const widths = [...measure.current.children].map((c) => (c as HTMLElement).offsetWidth);
      setShown(linksThatFit(widths, box.current.clientWidth, SIZE.linkGap, SIZE.moreMenu));
    };
    fit();
    const observer = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(fit);
    if (box.current) observer?.observe(box.current);
    return () => observer?.disconnect();
  }, [labels.join("\n")]);

  const rest = links.slice(shown);
  return (
    <nav class="nav" ref={box} data-testid="nav-links">
      <div class="nav-measure" ref={measure} aria-hidden="true">
        {labels.map((label, i) => (
          <span class="nav-link" key={i}>
            {label}
          </span>
        ))}
      </div>
      {links.slice(0, shown).map((link, i) => (
        <button class="nav-link" key={i} onClick={() => openUrl(link.url)}>
          {labels[i]}
        </button>
      ))}
      {rest.length > 0 && (
        <Menu
          testId="nav-more-menu"
          trigger={(open, toggle) => (
            <button class={`nav-link more ${open ? "open" : ""}`} onClick={toggle}>
              {t("nav.more")}
              <Icon name="chevron" size={14} />
            </button>
          )}
          items={rest.map((link, i) => ({
            key: String(i),
            label: labels[shown + i],
            onSelect: () => openUrl(link.url),
          }))}
        />
      )}
    </nav>
  );
}
