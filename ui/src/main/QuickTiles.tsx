import { tLocal } from "../i18n";
import { pictureUrl } from "../logic/links";
import { Tip } from "../shared/Tip";
import { content } from "../stores/content";
import { openUrl } from "../flows/settings";

const GLYPHS: Record<string, string> = {
  coins: "金",
  star: "票",
  vote: "票",
  ticket: "符",
  promo: "符",
  link: "友",
  referral: "友",
};

// The first four tiles of the content feed.
export function QuickTiles() {
  const tiles = (content.value?.tiles ?? []).slice(0, 4);
  if (tiles.length === 0) return null;
  return (
    <div class="tiles" data-testid="tiles">
      {tiles.map((tile, i) => {
        const glyph = GLYPHS[tile.icon.trim().toLowerCase()];
        const image = glyph ? null : pictureUrl(tile.image);
        const title = tLocal(tile.title);
        return (
          <Tip text={tLocal(tile.text) || title} key={i}>
            <button
              class={`tile ink small ${tile.tone === "gold" ? "gold" : ""}`}
              onClick={() => openUrl(tile.url)}
            >
              {glyph ? (
                <span class="tile-glyph">{glyph}</span>
              ) : image ? (
                <img class="tile-image" src={image} alt="" />
              ) : (
                <span class="tile-glyph">友</span>
              )}
              <span class="tile-title cut">{title}</span>
            </button>
          </Tip>
        );
      })}
    </div>
  );
}
