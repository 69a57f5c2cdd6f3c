export function Loading({ text = "Loading..." }: { text?: string }) {
  return (
    <div className="centered loading">
      <div className="spinner" />
      <span>{text}</span>
    </div>
  );
}
