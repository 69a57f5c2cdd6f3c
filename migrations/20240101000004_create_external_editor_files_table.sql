CREATE TABLE IF NOT EXISTS external_editor_files (
    id TEXT PRIMARY KEY,
    session_id TEXT NOT NULL,
    remote_path TEXT NOT NULL,
    local_temp_path TEXT NOT NULL,
    last_modified INTEGER NOT NULL,
    is_synced BOOLEAN NOT NULL DEFAULT 1,
    workspace_id TEXT NOT NULL,
    created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP
);

CREATE INDEX IF NOT EXISTS idx_external_editor_files_workspace_id ON external_editor_files(workspace_id);
CREATE INDEX IF NOT EXISTS idx_external_editor_files_session_id ON external_editor_files(session_id);
