import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";

// The build is embedded into the executable and served from orvane://localhost/,
// so every asset is referenced from the root and nothing is fetched from the network.
export default defineConfig({
  plugins: [react()],
  base: "/",
  build: {
    outDir: "dist",
    emptyOutDir: true,
    assetsInlineLimit: 0,
  },
});
