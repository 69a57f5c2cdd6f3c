import { StrictMode, useEffect, useState } from "react";
import { createRoot } from "react-dom/client";
import { invoke } from "./bridge";

// A placeholder page that proves the bridge until the real views arrive.
function App() {
  const [status, setStatus] = useState("Connecting to the back end…");
  useEffect(() => {
    invoke<boolean>("check_setup_needed")
      .then((needed) => setStatus(needed ? "No profile yet." : "Profiles found."))
      .catch((e: unknown) => setStatus(`Back end error: ${String(e)}`));
  }, []);
  return (
    <main style={{ fontFamily: "sans-serif", padding: 32, color: "#e5e7eb", background: "#111827", minHeight: "100vh", boxSizing: "border-box" }}>
      <h1 id="title">Orvane</h1>
      <p id="status">{status}</p>
    </main>
  );
}

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
