/** A collapsed sidebar's open items as numbered buttons, in their order. */
export function NumberedNav({
  label,
  navClass,
  itemClass,
  items,
  activeId,
  onSelect,
}: {
  label: string;
  navClass: string;
  itemClass: string;
  items: { id: string; name: string }[];
  activeId: string | null | undefined;
  onSelect: (id: string) => void;
}) {
  return (
    <nav className={navClass} aria-label={label}>
      {items.map((item, i) => (
        <button
          key={item.id}
          type="button"
          className={item.id === activeId ? `${itemClass} active` : itemClass}
          title={item.name}
          aria-label={`${i + 1}: ${item.name}`}
          aria-current={item.id === activeId ? "true" : undefined}
          onClick={() => onSelect(item.id)}
        >
          {i + 1}
        </button>
      ))}
    </nav>
  );
}
