import { useState } from "preact/hooks";
import harbor from "../assets/harbor.svg";
import { t, tLocal } from "../i18n";
import { kickerParts } from "../logic/kicker";
import { openableUrl, pictureUrl } from "../logic/links";
import { Icon } from "../shared/Icon";
import { config } from "../stores/boot";
import { content } from "../stores/content";
import { openUrl } from "../flows/settings";
import "./hero.css";

// The first slide of the content feed over its picture; without content the built-in picture
// alone.
export function Hero() {
  const slide = content.value?.slides[0];
  const picture = pictureUrl(slide?.image) ?? pictureUrl(config.value?.branding.background);
  const [failed, setFailed] = useState<string | null>(null);
  const src = picture && picture !== failed ? picture : harbor;

  const kicker = slide ? tLocal(slide.badge) || slide.date : "";
  const title = slide ? tLocal(slide.title) : "";
  const body = slide ? tLocal(slide.text) : "";
  const url = openableUrl(slide?.url);

  return (
    <section class="hero" data-testid="hero">
      <div class="hero-picture">
        <img src={src} alt="" onError={() => setFailed(src)} />
      </div>
      {slide && (kicker || title || body || url) && (
        <div class="hero-text">
          {kicker && (
            <div class="hero-kicker" data-testid="hero-kicker">
              {kickerParts(kicker).map((part, i) =>
                part.kind === "divider" ? (
                  <span class="kicker-divider" key={i} />
                ) : part.kind === "strong" ? (
                  <b key={i}>{part.text}</b>
                ) : (
                  <span key={i}>{part.text}</span>
                ),
              )}
            </div>
          )}
          {title && (
            <h1 class="hero-title" data-testid="hero-title">
              {title.split("\n").map((line, i) => (
                <span class="hero-line" key={i}>
                  {line}
                </span>
              ))}
            </h1>
          )}
          {body && <p class="hero-body">{body}</p>}
          {url && (
            <button class="hero-more" onClick={() => openUrl(url)} data-testid="hero-more">
              {tLocal(slide.more) || t("hero.more")}
              <Icon name="arrow" size={16} />
            </button>
          )}
        </div>
      )}
    </section>
  );
}
