ALTER TABLE servers ADD COLUMN protocol TEXT NOT NULL DEFAULT 'ssh' CHECK (protocol IN ('ssh', 'ftp', 'ftps'));
ALTER TABLE servers ADD COLUMN use_passive_mode INTEGER DEFAULT 1;

CREATE INDEX IF NOT EXISTS idx_servers_protocol ON servers(protocol);
