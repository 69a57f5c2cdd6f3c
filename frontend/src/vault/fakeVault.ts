// A vault back end in memory for the view tests: the commands the views send,
// answering as the real one does (an update writes every field it is given).

type Row = Record<string, unknown> & { id: string; projectId?: string };

const tables = {
  note: "list_vault_notes",
  credential: "list_vault_credentials",
  ssh_record: "list_vault_ssh_records",
  api_key: "list_vault_api_keys",
  command: "list_vault_commands",
} as const;
export type Table = keyof typeof tables;

export function fakeVault(masterPassword = "master") {
  let clock = Date.parse("2026-01-01T00:00:00Z");
  let next = 1;
  const stamp = () => new Date((clock += 1000)).toISOString();
  const projects: Row[] = [];
  const rows: Record<Table, Row[]> = { note: [], credential: [], ssh_record: [], api_key: [], command: [] };

  const add = (into: Row[], fields: Record<string, unknown>): Row => {
    const time = stamp();
    const row = { id: `id-${next++}`, createdAt: time, updatedAt: time, ...fields };
    into.push(row);
    return row;
  };
  const update = (from: Row[], id: string, input: Record<string, unknown>) => {
    const row = from.find((r) => r.id === id);
    if (!row) throw "Not found";
    Object.assign(row, input, { updatedAt: stamp() });
    return row;
  };
  const remove = (from: Row[], id: string) => {
    const i = from.findIndex((r) => r.id === id);
    if (i < 0) throw "Not found";
    from.splice(i, 1);
  };

  const handlers: Record<string, (args: Record<string, unknown>) => unknown> = {
    authenticate: ({ password }) => password === masterPassword,
    verify_master_password: ({ password }) => password === masterPassword,
    list_vault_projects: () => projects.map((p) => ({ ...p })),
    get_vault_project: ({ id }) => ({ ...projects.find((p) => p.id === id) }),
    create_vault_project: ({ input }) => add(projects, { archived: false, ...(input as object) }),
    update_vault_project: ({ id, input }) => update(projects, id as string, input as Record<string, unknown>),
    delete_vault_project: ({ id }) => {
      remove(projects, id as string);
      for (const t of Object.keys(rows) as Table[]) rows[t] = rows[t].filter((r) => r.projectId !== id);
    },
    get_vault_note: ({ id }) => ({ ...rows.note.find((r) => r.id === id) }),
  };
  for (const [table, listCommand] of Object.entries(tables) as [Table, string][]) {
    handlers[listCommand] = ({ projectId }) => rows[table].filter((r) => r.projectId === projectId).map((r) => ({ ...r }));
    handlers[`create_vault_${table}`] = ({ input }) => add(rows[table], input as Record<string, unknown>);
    handlers[`update_vault_${table}`] = ({ id, input }) => update(rows[table], id as string, input as Record<string, unknown>);
    handlers[`delete_vault_${table}`] = ({ id }) => remove(rows[table], id as string);
  }

  return {
    handlers,
    projects,
    rows,
    addProject: (name: string, fields: Record<string, unknown> = {}) =>
      add(projects, { name, description: null, icon: null, color: null, archived: false, ...fields }),
    addRow: (table: Table, projectId: string, fields: Record<string, unknown>) => add(rows[table], { projectId, ...fields }),
  };
}
