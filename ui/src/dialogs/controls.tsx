// Small controls of the dialogs: a switch, a segmented choice, a slider with its value and a row
// of level pips.

import type { ComponentChildren } from "preact";

export function Switch(props: {
  label: ComponentChildren;
  checked: boolean;
  disabled?: boolean;
  onChange: (on: boolean) => void;
  testId?: string;
}) {
  return (
    <label class="switch" data-testid={props.testId}>
      <span>{props.label}</span>
      <input
        type="checkbox"
        checked={props.checked}
        disabled={props.disabled}
        onChange={(e) => props.onChange(e.currentTarget.checked)}
      />
      <span class="switch-track" aria-hidden="true" />
    </label>
  );
}

export function Segments<V extends string>(props: {
  label: string;
  value: V;
  options: readonly { value: V; label: string; disabled?: boolean }[];
  onChange: (value: V) => void;
  testId?: string;
}) {
  return (
    <div class="segments" role="radiogroup" aria-label={props.label} data-testid={props.testId}>
      {props.options.map((o) => (
        <button
          key={o.value}
          type="button"
          role="radio"
          aria-checked={o.value === props.value}
          class={`segment ${o.value === props.value ? "on" : ""}`}
          disabled={o.disabled}
          onClick={() => props.onChange(o.value)}
          data-value={o.value}
        >
          {o.label}
        </button>
      ))}
    </div>
  );
}

export function Slider(props: {
  label: string;
  value: number;
  min: number;
  max: number;
  shown?: string;
  onChange: (value: number) => void;
  testId?: string;
}) {
  const share = props.max > props.min ? (props.value - props.min) / (props.max - props.min) : 0;
  return (
    <label class="slider" data-testid={props.testId}>
      <span class="slider-head">
        <span>{props.label}</span>
        <span class="slider-value">{props.shown ?? props.value}</span>
      </span>
      <input
        type="range"
        min={props.min}
        max={props.max}
        step={1}
        value={props.value}
        style={{ "--share": `${Math.round(share * 100)}%` }}
        onInput={(e) => props.onChange(Number(e.currentTarget.value))}
      />
    </label>
  );
}

// Pips 0..max; the pip at `value` and those below it are lit. Each pip names its level.
export function Pips(props: {
  label: string;
  value: number;
  max: number;
  word: (pip: number) => string;
  onChange: (pip: number) => void;
  testId?: string;
}) {
  const pips = Array.from({ length: props.max + 1 }, (_, i) => i);
  return (
    <div class="pips-row" data-testid={props.testId} data-value={props.value}>
      <span class="pips-label">{props.label}</span>
      <span class="pips" role="radiogroup" aria-label={props.label}>
        {pips.map((p) => (
          <button
            key={p}
            type="button"
            role="radio"
            aria-checked={p === props.value}
            aria-label={props.word(p)}
            title={props.word(p)}
            class={`pip ${p <= props.value ? "lit" : ""} ${p === props.value ? "at" : ""}`}
            onClick={() => props.onChange(p)}
          />
        ))}
      </span>
      <span class="pips-word">{props.word(props.value)}</span>
    </div>
  );
}
