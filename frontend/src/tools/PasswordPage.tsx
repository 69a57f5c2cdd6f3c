import { Check, Copy, Eye, EyeOff, RefreshCw } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { errorText } from "../api/bridge";
import { passwordGenerate } from "../api/tools";
import type { GeneratedPassword, PasswordOptions } from "../api/types";
import { useAppStore } from "../store/appStore";
import { InputField } from "./InputField";
import { NumberInput } from "../components/NumberInput";
import {
  defaultPasswordOptions,
  effectiveLength,
  HISTORY_SIZE,
  noCharacterType,
  passwordMeter,
  requestOptions,
} from "./passwordModel";
import { useCopied } from "./useCopied";

const toast = (type: "success" | "error", message: string) => useAppStore.getState().addToast(type, message);

type Flag = "uppercase" | "lowercase" | "numbers" | "symbols" | "easyToRead" | "easyToSay" | "allCharacters";
type Minimum = "minUppercase" | "minLowercase" | "minNumbers" | "minSymbols";

const characterTypes: [Flag, string][] = [
  ["uppercase", "Uppercase Letters (A-Z)"],
  ["lowercase", "Lowercase Letters (a-z)"],
  ["numbers", "Numbers (0-9)"],
  ["symbols", "Symbols (!@#$%^&*)"],
];
const advanced: [Flag, string][] = [
  ["easyToRead", "Easy to Read (avoid ambiguous characters)"],
  ["easyToSay", "Easy to Say (avoid hard to pronounce)"],
  ["allCharacters", "All Characters (include all symbols)"],
];
const minimums: [Minimum, string][] = [
  ["minUppercase", "Min Uppercase:"],
  ["minLowercase", "Min Lowercase:"],
  ["minNumbers", "Min Numbers:"],
  ["minSymbols", "Min Symbols:"],
];

export function PasswordPage() {
  const [options, setOptions] = useState<PasswordOptions>(defaultPasswordOptions);
  const [result, setResult] = useState<GeneratedPassword | null>(null);
  const [history, setHistory] = useState<string[]>([]);
  const [visible, setVisible] = useState(true);
  const { copied, mark } = useCopied();
  const current = useRef(options);
  current.current = options;

  const generate = useCallback(async () => {
    const opts = current.current;
    if (noCharacterType(opts)) {
      toast("error", "Please select at least one character type");
      return;
    }
    try {
      const made = await passwordGenerate(requestOptions(opts));
      setResult(made);
      setHistory((h) => [made.password, ...h].slice(0, HISTORY_SIZE));
    } catch (e) {
      toast("error", `Failed to generate password: ${errorText(e)}`);
    }
  }, []);

  useEffect(() => {
    void generate();
  }, [generate]);

  // The length and the character types regenerate by themselves, half a second after the last change.
  const autoKey = [options.length, options.uppercase, options.lowercase, options.numbers, options.symbols].join();
  const lastAutoKey = useRef(autoKey);
  const shown = result !== null;
  useEffect(() => {
    if (lastAutoKey.current === autoKey || !shown) return;
    lastAutoKey.current = autoKey;
    const timer = setTimeout(() => void generate(), 500);
    return () => clearTimeout(timer);
  }, [autoKey, shown, generate]);

  const set = (patch: Partial<PasswordOptions>) => setOptions((o) => ({ ...o, ...patch }));
  const copy = async (text: string, what: string) => {
    try {
      await navigator.clipboard.writeText(text);
      mark(what);
    } catch {
      toast("error", "Failed to copy to clipboard");
    }
  };
  const meter = passwordMeter(result?.strength ?? "");
  const length = effectiveLength(options);

  return (
    <div className="tools-page">
      <section className="tools-card" aria-label="Generated Password">
        <h3>Generated Password</h3>
        <div className="tools-inline">
          <input
            className="input password-output"
            readOnly
            aria-label="Password"
            type={visible ? "text" : "password"}
            value={result?.password ?? ""}
          />
          <button className="btn btn-ghost" onClick={() => setVisible((v) => !v)}>
            {visible ? <EyeOff size={14} /> : <Eye size={14} />}
            {visible ? "Hide" : "Show"}
          </button>
          <button className="btn btn-secondary" disabled={!result} onClick={() => result && void copy(result.password, "current")}>
            {copied === "current" ? <Check size={14} /> : <Copy size={14} />}
            Copy
          </button>
          <button className="btn btn-primary" onClick={() => void generate()}>
            <RefreshCw size={14} />
            Regenerate
          </button>
        </div>
        {result && (
          <div className="tools-strength">
            <span>
              Password Strength: <strong className="password-strength">{meter.label}</strong>
            </span>
            <div className="tools-bar">
              <div className={`tools-bar-fill bg-${meter.tone}`} style={{ width: `${meter.percent}%` }} />
            </div>
          </div>
        )}
      </section>
      <section className="tools-card" aria-label="Options">
        <h3>Options</h3>
        <div className="field">
          <label htmlFor="pw-length">
            Length: {length}
            {length > options.length && ` (${options.length} raised to fit the minimums)`}
          </label>
          <input
            id="pw-length"
            type="range"
            min={8}
            max={64}
            value={options.length}
            onChange={(e) => set({ length: Number(e.target.value) })}
          />
        </div>
        <fieldset className="tools-group">
          <legend>Character Types:</legend>
          {characterTypes.map(([key, label]) => (
            <label key={key} className="tools-check">
              <input type="checkbox" checked={options[key]} onChange={(e) => set({ [key]: e.target.checked })} />
              {label}
            </label>
          ))}
        </fieldset>
        <fieldset className="tools-group">
          <legend>Advanced Options:</legend>
          {advanced.map(([key, label]) => (
            <label key={key} className="tools-check">
              <input type="checkbox" checked={options[key]} onChange={(e) => set({ [key]: e.target.checked })} />
              {label}
            </label>
          ))}
        </fieldset>
        <InputField
          id="pw-exclude"
          label="Exclude Characters:"
          placeholder="e.g., 0OIl1"
          value={options.excludeChars}
          onChange={(e) => set({ excludeChars: e.target.value })}
        />
        <fieldset className="tools-group tools-minimums">
          <legend>Minimum Requirements:</legend>
          {minimums.map(([key, label]) => (
            <label key={key} className="field">
              {label}
              <NumberInput className="input" min={0} value={options[key]} onValueChange={(n) => set({ [key]: n })} />
            </label>
          ))}
        </fieldset>
      </section>
      {history.length > 0 && (
        <section className="tools-card" aria-label="Password History">
          <h3>Password History (Last 5)</h3>
          <ul className="password-history">
            {history.map((p, i) => (
              <li key={`${i}-${p}`}>
                <code>{p}</code>
                <button className="btn btn-ghost" onClick={() => void copy(p, `history-${i}`)}>
                  {copied === `history-${i}` ? <Check size={14} /> : <Copy size={14} />}
                  Copy
                </button>
              </li>
            ))}
          </ul>
        </section>
      )}
    </div>
  );
}
