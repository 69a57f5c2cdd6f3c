export const zoomSteps = [0.5, 0.67, 0.75, 0.8, 0.9, 1, 1.1, 1.25, 1.5, 1.75, 2, 2.5, 3] as const;
export const minZoom = 0.5;
export const maxZoom = 3;

function firstStepNotBelow(zoom: number): number {
  const i = zoomSteps.findIndex((s) => s >= zoom);
  return i === -1 ? zoomSteps.length - 1 : i;
}

export function zoomIn(zoom: number): number {
  return zoomSteps[Math.min(firstStepNotBelow(zoom) + 1, zoomSteps.length - 1)];
}

export function zoomOut(zoom: number): number {
  return zoomSteps[Math.max(firstStepNotBelow(zoom) - 1, 0)];
}

export function clampZoom(zoom: number): number {
  if (!Number.isFinite(zoom)) return 1;
  return Math.min(maxZoom, Math.max(minZoom, zoom));
}

/** The zoom as a whole percentage. */
export function zoomPercent(zoom: number): string {
  return `${Math.round(zoom * 100)}%`;
}
