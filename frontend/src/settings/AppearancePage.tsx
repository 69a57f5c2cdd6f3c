import { Check, Minus, Moon, Plus, RotateCcw, Sun } from "lucide-react";
import type { CSSProperties } from "react";
import { accentColors } from "../lib/accent";
import { clampZoom, zoomPercent } from "../lib/zoom";
import { useAppStore } from "../store/appStore";
import { type AccentName, accentNames } from "../store/preferences";
import type { Theme } from "../store/types";
import { PageHeader, Section } from "./fields";

const zoomStep = 0.1;
const lowestZoomOut = 0.5;
const highestZoomIn = 2;

// Two decimals, so that repeated 0.1 steps land on 1.2 rather than 1.2000000000000002.
const roundZoom = (zoom: number) => clampZoom(Math.round(zoom * 100) / 100);

const capitalised = (name: string) => name.charAt(0).toUpperCase() + name.slice(1);

const themes: { value: Theme; label: string; Icon: typeof Sun }[] = [
  { value: "light", label: "Light", Icon: Sun },
  { value: "dark", label: "Dark", Icon: Moon },
];

export function AppearancePage() {
  const theme = useAppStore((s) => s.theme);
  const toggleTheme = useAppStore((s) => s.toggleTheme);
  const zoomLevel = useAppStore((s) => s.zoomLevel);
  const setZoomLevel = useAppStore((s) => s.setZoomLevel);
  const accent = useAppStore((s) => s.preferences.accentColor);
  const setPreferences = useAppStore((s) => s.setPreferences);

  const chooseTheme = (value: Theme) => {
    if (value !== theme) toggleTheme();
  };
  const chooseAccent = (accentColor: AccentName) => setPreferences({ accentColor });
  const setZoom = (zoom: number) => {
    const value = roundZoom(zoom);
    setZoomLevel(value);
    setPreferences({ zoomLevel: value });
  };

  return (
    <>
      <PageHeader title="Appearance" description="Customize the look and feel of the application" />

      <Section title="Theme">
        <div className="theme-options">
          {themes.map(({ value, label, Icon }) => (
            <button
              key={value}
              type="button"
              className={`theme-option theme-option-${value}${theme === value ? " selected" : ""}`}
              aria-pressed={theme === value}
              onClick={() => chooseTheme(value)}
            >
              <span className="theme-option-sample" aria-hidden="true">
                <span className="sample-bar" />
                <span className="sample-line" />
                <span className="sample-line short" />
              </span>
              <span className="theme-option-label">
                <Icon size={15} aria-hidden="true" />
                {label}
              </span>
            </button>
          ))}
        </div>
      </Section>

      <Section title="Accent Color" aside={<span className="settings-section-aside">{capitalised(accent)}</span>}>
        <div className="accent-swatches">
          {accentNames.map((name) => {
            const selected = name === accent;
            return (
              <button
                key={name}
                type="button"
                className={`accent-swatch${selected ? " selected" : ""}`}
                style={{ "--swatch": accentColors(name, theme).main } as CSSProperties}
                title={capitalised(name)}
                aria-label={`Select ${name} accent color`}
                aria-pressed={selected}
                onClick={() => chooseAccent(name)}
              >
                {selected && <Check size={14} strokeWidth={3} aria-hidden="true" />}
              </button>
            );
          })}
        </div>
      </Section>

      <Section title="Default Zoom Level">
        <div className="zoom-control">
          <button
            type="button"
            className="icon-btn zoom-step"
            aria-label="Zoom Out"
            title="Zoom Out"
            disabled={zoomLevel <= lowestZoomOut}
            onClick={() => setZoom(zoomLevel - zoomStep)}
          >
            <Minus size={16} />
          </button>
          <output className="zoom-value" aria-live="polite">
            {zoomPercent(zoomLevel)}
          </output>
          <button
            type="button"
            className="icon-btn zoom-step"
            aria-label="Zoom In"
            title="Zoom In"
            disabled={zoomLevel >= highestZoomIn}
            onClick={() => setZoom(zoomLevel + zoomStep)}
          >
            <Plus size={16} />
          </button>
          <button type="button" className="btn btn-ghost zoom-reset" onClick={() => setZoom(1)}>
            <RotateCcw size={14} aria-hidden="true" />
            Reset to 100%
          </button>
        </div>
      </Section>

      <Section title="Preview">
        <div className="settings-preview">
          <div className="settings-preview-buttons">
            <button type="button" className="btn btn-primary" tabIndex={-1}>
              Primary Button
            </button>
            <button type="button" className="btn btn-secondary" tabIndex={-1}>
              Secondary
            </button>
            <button type="button" className="btn btn-ghost" tabIndex={-1}>
              Ghost
            </button>
          </div>
          <p>
            This is how your <span className="settings-accent-text">accent color</span> will appear throughout the
            application.
          </p>
        </div>
      </Section>
    </>
  );
}
