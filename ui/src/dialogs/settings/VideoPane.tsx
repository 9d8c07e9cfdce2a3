import type { GameSettings } from "../../bridge/types";
import { t, tError } from "../../i18n";
import {
  applyPreset,
  percentValue,
  PIPS,
  pipOf,
  pipWord,
  QUALITY_WORDS,
  rendererChoice,
  resolutionChoices,
  resolutionLabel,
  withPip,
} from "../../logic/graphics";
import { Spinner } from "../../shared/Spinner";
import { Pips, Segments, Slider, Switch } from "../controls";
import type { Settings } from "./settings";

type Flag =
  | "fullScreen"
  | "wideScreen"
  | "verticalSync"
  | "fullGlow"
  | "spaceWarp"
  | "sunFlare"
  | "simpleTerrain";

const SCREEN_FLAGS: readonly { field: Flag; label: string }[] = [
  { field: "fullScreen", label: "settings.fullScreen" },
  { field: "wideScreen", label: "settings.wideScreen" },
  { field: "verticalSync", label: "settings.vsync" },
];

const EFFECT_FLAGS: readonly { field: Flag; label: string }[] = [
  { field: "fullGlow", label: "settings.fullGlow" },
  { field: "spaceWarp", label: "settings.spaceWarp" },
  { field: "sunFlare", label: "settings.sunFlare" },
  { field: "simpleTerrain", label: "settings.simpleTerrain" },
];

function Screen({ settings, s }: { settings: Settings; s: GameSettings }) {
  const v = settings.video.value;
  const renderer = rendererChoice(settings.draft.value.ui.renderer, v.vulkan);
  const choices = resolutionChoices(v.resolutions, [s.width, s.height]);
  const current = `${s.width}x${s.height}`;
  return (
    <section class="pane-section">
      <div class="field">
        <span class="field-label">{t("settings.renderer")}</span>
        <Segments
          label={t("settings.renderer")}
          value={renderer.shown}
          options={renderer.offered.map((r) => ({ value: r, label: t(`settings.renderer.${r}`) }))}
          onChange={(r) => settings.setUi("renderer", r)}
          testId="settings-renderer"
        />
        <span class="field-hint">
          {t(v.vulkan ? "settings.renderer.hint" : "settings.renderer.unavailable")}
        </span>
      </div>
      <label class="field">
        <span class="field-label">{t("settings.resolution")}</span>
        <select
          class="field-input field-select"
          value={current}
          onChange={(e) => {
            const [w, h] = e.currentTarget.value.split("x").map(Number);
            settings.setGraphics((g) => ({ ...g, width: w ?? g.width, height: h ?? g.height }));
          }}
          data-testid="settings-resolution"
        >
          {choices.map((r) => (
            <option key={`${r[0]}x${r[1]}`} value={`${r[0]}x${r[1]}`}>
              {resolutionLabel(r)}
            </option>
          ))}
        </select>
      </label>
      <Slider
        label={t("settings.gamma")}
        value={percentValue(s.gamma)}
        min={0}
        max={100}
        onChange={(gamma) => settings.setGraphics((g) => ({ ...g, gamma }))}
        testId="settings-gamma"
      />
      <div class="switches">
        {SCREEN_FLAGS.map((f) => (
          <Switch
            key={f.field}
            label={t(f.label)}
            checked={s[f.field]}
            onChange={(on) => settings.setGraphics((g) => ({ ...g, [f.field]: on }))}
            testId={`settings-${f.field}`}
          />
        ))}
      </div>
      <h3 class="pane-heading">{t("settings.sound")}</h3>
      <Slider
        label={t("settings.soundVol")}
        value={percentValue(s.soundVol)}
        min={0}
        max={100}
        onChange={(soundVol) => settings.setGraphics((g) => ({ ...g, soundVol }))}
        testId="settings-sound"
      />
      <Slider
        label={t("settings.musicVol")}
        value={percentValue(s.musicVol)}
        min={0}
        max={100}
        onChange={(musicVol) => settings.setGraphics((g) => ({ ...g, musicVol }))}
        testId="settings-music"
      />
    </section>
  );
}

function Quality({ settings, s }: { settings: Settings; s: GameSettings }) {
  const level = Math.min(Math.max(Math.round(s.level), 0), 4);
  return (
    <section class="pane-section">
      <h3 class="pane-heading">{t("settings.quality")}</h3>
      <Slider
        label={t("settings.preset")}
        value={level}
        min={0}
        max={4}
        shown={t(QUALITY_WORDS[level] ?? "quality.off")}
        onChange={(l) => settings.setGraphics((g) => applyPreset(g, l))}
        testId="settings-preset"
      />
      <span class="field-hint">{t("settings.presetHint")}</span>
      <div class="pips-list">
        {PIPS.map((p) => (
          <Pips
            key={p.field}
            label={t(p.label)}
            value={pipOf(s, p.field, p.max)}
            max={p.max}
            word={(pip) => t(pipWord(pip, p.max))}
            onChange={(pip) => settings.setGraphics((g) => withPip(g, p.field, p.max, pip))}
            testId={`settings-pip-${p.field}`}
          />
        ))}
      </div>
      <h3 class="pane-heading">{t("settings.effects")}</h3>
      <div class="switches">
        {EFFECT_FLAGS.map((f) => (
          <Switch
            key={f.field}
            label={t(f.label)}
            checked={s[f.field]}
            onChange={(on) => settings.setGraphics((g) => ({ ...g, [f.field]: on }))}
            testId={`settings-${f.field}`}
          />
        ))}
      </div>
    </section>
  );
}

export function VideoPane({ settings }: { settings: Settings }) {
  const v = settings.video.value;
  if (v.state !== "ready") {
    return (
      <p class="pane-state" data-testid="video-loading">
        <Spinner size={18} />
      </p>
    );
  }
  const s = v.settings;
  if (!s || !s.available) {
    return (
      <div class="pane-state" data-testid="video-missing">
        {v.error !== null && <p class="form-alert error">{tError(v.error)}</p>}
        <p>{t("settings.videoMissing")}</p>
      </div>
    );
  }
  return (
    <div class="pane-grid" data-testid="video-ready">
      <Screen settings={settings} s={s} />
      <Quality settings={settings} s={s} />
    </div>
  );
}
