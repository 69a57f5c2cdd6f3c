CREATE TABLE IF NOT EXISTS editor_preferences (
    id INTEGER PRIMARY KEY CHECK (id = 1),
    enabled BOOLEAN NOT NULL DEFAULT 1,
    editor_type TEXT NOT NULL DEFAULT 'vscode',
    custom_command TEXT,
    auto_sync BOOLEAN NOT NULL DEFAULT 1,
    cleanup_on_close BOOLEAN NOT NULL DEFAULT 1
);

INSERT OR IGNORE INTO editor_preferences (id, enabled, editor_type, custom_command, auto_sync, cleanup_on_close)
VALUES (1, 1, 'vscode', NULL, 1, 1);
