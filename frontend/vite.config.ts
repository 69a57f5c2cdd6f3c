/// <reference types="vitest/config" />
import { defineConfig, type Plugin } from "vite";
import react from "@vitejs/plugin-react";

// Third-party code in chunks of its own so the page's own script stays small
// and the vendor chunks keep their names across builds of the views.
function chunkOf(id: string): string | undefined {
  if (!id.includes("node_modules")) return undefined;
  if (/node_modules\/(react|react-dom|scheduler)\//.test(id)) return "react-vendor";
  if (id.includes("node_modules/zustand/")) return "store";
  if (id.includes("node_modules/lucide-react/")) return "icons";
  if (id.includes("node_modules/@xterm/")) return "xterm";
  return undefined;
}

/** Drops the woff fallback from a font face's sources, leaving the woff2 the engine loads. */
function woff2Only(css: string): string {
  return css.replace(/,\s*url\([^)]*\.woff\)\s*format\(["']woff["']\)/g, "");
}

// The typeface packages list every face as woff2 and woff; only the woff2 copy
// is ever loaded, so the woff copies would be dead weight in the executable.
const fontsAsWoff2: Plugin = {
  name: "fonts-as-woff2",
  enforce: "pre",
  transform(code, id) {
    return /@fontsource\/[^?]+\.css($|\?)/.test(id) ? woff2Only(code) : null;
  },
};

// The build is embedded into the executable and served from orvane://localhost/,
// so every asset is referenced from the root and nothing is fetched from the network.
export default defineConfig({
  plugins: [react(), fontsAsWoff2],
  base: "/",
  // The code editor's workers import modules of their own.
  worker: { format: "es" },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    assetsInlineLimit: 0,
    // The code editor's chunks and workers are large by nature; they load once
    // the page idles after login, from the executable, never over a network.
    chunkSizeWarningLimit: 8192,
    rolldownOptions: {
      output: {
        manualChunks: chunkOf,
      },
    },
  },
  test: {
    environment: "jsdom",
    setupFiles: ["./src/test/setup.ts"],
    restoreMocks: true,
    // Generous for the same reason as the waits' limit in the setup file.
    testTimeout: 60_000,
  },
});
