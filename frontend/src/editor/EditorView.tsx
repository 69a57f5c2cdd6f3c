import { Save, X } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { errorText } from "../api/bridge";
import { writeRemoteFile } from "../api/files";
import type { EditorViewProps } from "../components/featureViews";
import { announceRemoteSave } from "../store/remoteSaves";
import { useAppStore } from "../store/appStore";
import { closeTab } from "../store/workspaceActions";
import { ConfirmDialog } from "../components/ConfirmDialog";
import { quietBlink } from "../components/quietBlink";
import { clearEditorDraft, setEditorDraft } from "../store/editorDrafts";
import { editorFileName, languageFor, lineCount, tabTitle } from "./editorModel";
import { monaco } from "./monaco";
import "./editor.css";

type CodeEditor = ReturnType<typeof monaco.editor.create>;

const themeOf = (theme: string) => (theme === "dark" ? "vs-dark" : "vs");

function editorOptions(text: string, language: string, theme: string) {
  return {
    value: text,
    language,
    theme: themeOf(theme),
    minimap: { enabled: true },
    fontSize: 14,
    lineNumbers: "on" as const,
    rulers: [80, 120],
    wordWrap: "off" as const,
    automaticLayout: true,
    scrollBeyondLastLine: false,
    tabSize: 2,
    insertSpaces: true,
    detectIndentation: true,
    trimAutoWhitespace: true,
    formatOnPaste: true,
    formatOnType: true,
    renderWhitespace: "selection" as const,
    bracketPairColorization: { enabled: true },
    guides: { bracketPairs: true },
    suggest: { showKeywords: true, showSnippets: true },
    quickSuggestions: { other: true, comments: false, strings: false },
  };
}

/** The cursor blinks while the user types, moves it or comes back to the text, then stays lit. Returns the undo. */
function blinkWhileBusy(editor: CodeEditor): () => void {
  const blink = quietBlink((on) => editor.updateOptions({ cursorBlinking: on ? "blink" : "solid" }));
  const woken = [
    editor.onDidChangeModelContent(blink.wake),
    editor.onDidChangeCursorPosition(blink.wake),
    editor.onDidFocusEditorText(blink.wake),
  ];
  return () => {
    blink.dispose();
    for (const w of woken) w.dispose();
  };
}

/**
 * The built-in editor of one tab. "Modified" compares the text with the text
 * last saved, so typing back to the opened text after a save still counts as
 * a change and closing the tab cannot lose it.
 */
export default function EditorView({ workspaceId, tabId, sessionId, filePath, fileContent }: EditorViewProps) {
  const name = editorFileName(filePath);
  const language = languageFor(filePath);
  const theme = useAppStore((s) => s.theme);
  const hostRef = useRef<HTMLDivElement>(null);
  const editorRef = useRef<CodeEditor | null>(null);
  const [text, setText] = useState(fileContent);
  const [saved, setSaved] = useState(fileContent);
  const [saving, setSaving] = useState(false);
  const [saveError, setSaveError] = useState<string | null>(null);
  const [cursor, setCursor] = useState({ line: 1, column: 1 });
  const modified = text !== saved;

  const savingRef = useRef(false);
  const save = async () => {
    if (savingRef.current) return;
    const content = editorRef.current?.getValue() ?? text;
    const { addLog, updateTab } = useAppStore.getState();
    savingRef.current = true;
    setSaving(true);
    addLog("info", `Saving ${name}...`);
    try {
      await writeRemoteFile(sessionId, filePath, content);
      setSaved(content);
      // The tab keeps the saved text, so a view made again from it starts unmodified.
      updateTab(workspaceId, tabId, { fileContent: content });
      addLog("success", `Saved ${name}`);
      announceRemoteSave(sessionId, filePath);
    } catch (e) {
      setSaveError(errorText(e));
      addLog("error", `Failed to save ${name}: ${errorText(e)}`);
    } finally {
      savingRef.current = false;
      setSaving(false);
    }
  };
  const saveRef = useRef(save);
  saveRef.current = save;

  useEffect(() => {
    const host = hostRef.current;
    if (!host) return;
    const editor = monaco.editor.create(host, editorOptions(fileContent, language, useAppStore.getState().theme));
    editorRef.current = editor;
    const changes = editor.onDidChangeModelContent(() => {
      setText(editor.getValue());
      setSaveError(null);
    });
    const moves = editor.onDidChangeCursorPosition((e) =>
      setCursor({ line: e.position.lineNumber, column: e.position.column }),
    );
    editor.addCommand(monaco.KeyMod.CtrlCmd | monaco.KeyCode.KeyS, () => void saveRef.current());
    const stopBlinking = blinkWhileBusy(editor);
    editor.focus();
    return () => {
      stopBlinking();
      changes.dispose();
      moves.dispose();
      editor.dispose();
      editorRef.current = null;
    };
    // Made once per tab: later saves change `fileContent` but must not reset the text.
  }, []);

  useEffect(() => {
    monaco.editor.setTheme(themeOf(theme));
  }, [theme]);

  useEffect(() => {
    useAppStore.getState().updateTab(workspaceId, tabId, { title: tabTitle(name), isModified: modified });
  }, [workspaceId, tabId, name, modified]);

  // The tab bar's unsaved-changes dialog saves this text.
  useEffect(() => {
    if (modified) setEditorDraft(tabId, text);
    else clearEditorDraft(tabId);
  }, [tabId, text, modified]);
  useEffect(() => () => clearEditorDraft(tabId), [tabId]);

  // The close beside Save only asks whether to drop the changes; the tab strip's close offers to save them.
  const [asking, setAsking] = useState(false);
  const close = () => {
    if (modified) setAsking(true);
    else closeTab(workspaceId, tabId);
  };

  return (
    <div className="editor-view">
      {asking && (
        <ConfirmDialog
          title="Close File?"
          message="You have unsaved changes. Close anyway?"
          confirmText="Close Anyway"
          variant="danger"
          onConfirm={() => closeTab(workspaceId, tabId)}
          onCancel={() => setAsking(false)}
        />
      )}
      <div className="editor-header">
        <span className="editor-name">{name}</span>
        <span className="editor-path" title={filePath}>
          {filePath}
        </span>
        <button className="btn btn-primary editor-save" onClick={() => void save()} disabled={!modified || saving}>
          <Save size={14} />
          {saving ? "Saving..." : "Save (Ctrl+S)"}
        </button>
        <button className="editor-close" aria-label="Close editor" onClick={close}>
          <X size={14} />
        </button>
      </div>
      {saveError !== null && (
        <div className="editor-error" role="alert">
          Failed to save: {saveError}
        </div>
      )}
      <div className="editor-host" ref={hostRef} />
      <footer className="editor-status">
        <span>Lines: {lineCount(text)}</span>
        <span>Characters: {text.length}</span>
        <span>
          Ln {cursor.line}, Col {cursor.column}
        </span>
        <span className="editor-status-right">
          <span>{language.toUpperCase()}</span>
          <span>UTF-8</span>
          <span>LF</span>
          {modified && <span className="editor-modified">Modified</span>}
        </span>
      </footer>
    </div>
  );
}
