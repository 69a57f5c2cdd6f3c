CREATE TABLE IF NOT EXISTS vault_projects (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    description TEXT,
    icon TEXT,
    color TEXT,
    archived BOOLEAN NOT NULL DEFAULT 0,
    created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
    updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP
);

CREATE TABLE IF NOT EXISTS vault_notes (
    id TEXT PRIMARY KEY,
    project_id TEXT NOT NULL REFERENCES vault_projects(id) ON DELETE CASCADE,
    title TEXT NOT NULL,
    content TEXT, -- encrypted
    pinned BOOLEAN NOT NULL DEFAULT 0,
    created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
    updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP
);

CREATE TABLE IF NOT EXISTS vault_credentials (
    id TEXT PRIMARY KEY,
    project_id TEXT NOT NULL REFERENCES vault_projects(id) ON DELETE CASCADE,
    name TEXT NOT NULL,
    username TEXT,
    password TEXT, -- encrypted
    url TEXT,
    notes TEXT, -- encrypted
    created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
    updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP
);

CREATE TABLE IF NOT EXISTS vault_ssh_records (
    id TEXT PRIMARY KEY,
    project_id TEXT NOT NULL REFERENCES vault_projects(id) ON DELETE CASCADE,
    name TEXT NOT NULL,
    host TEXT NOT NULL,
    port INTEGER NOT NULL DEFAULT 22,
    username TEXT NOT NULL,
    auth_type TEXT NOT NULL DEFAULT 'password',
    password TEXT, -- encrypted
    private_key TEXT, -- encrypted
    notes TEXT, -- encrypted
    created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
    updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP
);

CREATE TABLE IF NOT EXISTS vault_api_keys (
    id TEXT PRIMARY KEY,
    project_id TEXT NOT NULL REFERENCES vault_projects(id) ON DELETE CASCADE,
    name TEXT NOT NULL,
    key_value TEXT NOT NULL, -- encrypted
    notes TEXT, -- encrypted
    created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
    updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP
);

CREATE TABLE IF NOT EXISTS vault_commands (
    id TEXT PRIMARY KEY,
    project_id TEXT NOT NULL REFERENCES vault_projects(id) ON DELETE CASCADE,
    name TEXT NOT NULL,
    command TEXT NOT NULL, -- encrypted
    description TEXT, -- encrypted
    shell_type TEXT,
    os_type TEXT,
    risk_level TEXT,
    tags TEXT,
    created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
    updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP
);
