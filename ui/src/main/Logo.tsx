import { useState } from "preact/hooks";
import { pictureUrl } from "../logic/links";
import { config } from "../stores/boot";

// The brand's logo picture, else the built-in mark with the wordmark.
export function Logo() {
  const branding = config.value?.branding;
  const alt = branding?.wordmark || branding?.name || "";
  const src = pictureUrl(branding?.logo);
  const [broken, setBroken] = useState(false);
  if (src && !broken) {
    return <img class="logo-img" src={src} alt={alt} onError={() => setBroken(true)} />;
  }
  return (
    <div class="logo" role="img" aria-label={alt}>
      <svg class="logo-mark" width="30" height="30" viewBox="0 0 32 32" aria-hidden="true">
        <circle
          cx="16"
          cy="16"
          r="14.5"
          fill="none"
          stroke="currentColor"
          stroke-width="1.4"
          opacity="0.5"
        />
        <path
          d="M5 19c3.2-2.4 6.2-2.4 9 0s6 2.4 9 0 5.2-2.2 6.5-1.2M8 24c2.6-1.6 5-1.6 7.4 0s5 1.6 7.6 0M16 5.5v10M12.5 9.5h7"
          fill="none"
          stroke="currentColor"
          stroke-width="1.8"
          stroke-linecap="round"
        />
      </svg>
      <span class="logo-word">{alt}</span>
    </div>
  );
}
