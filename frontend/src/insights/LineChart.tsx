import type { Sample } from "./metricsModel";

export interface ChartSeries {
  name: string;
  color: string;
  samples: Sample[];
}

const WIDTH = 600;
const HEIGHT = 150;

const clock = (time: number) => new Date(time).toLocaleTimeString();

function path(samples: Sample[], start: number, span: number, max: number): string {
  return samples
    .map((s, i) => {
      const x = span > 0 ? ((s.time - start) / span) * WIDTH : (i / Math.max(1, samples.length - 1)) * WIDTH;
      const y = HEIGHT - (Math.min(Math.max(s.value, 0), max) / max) * HEIGHT;
      return `${i === 0 ? "M" : "L"}${x.toFixed(1)},${y.toFixed(1)}`;
    })
    .join(" ");
}

/**
 * Lines over time, drawn as they are (no dots, no animation). `max` fixes the
 * top of the scale (100 for percentages); without it the scale follows the data.
 */
export function LineChart({ label, series, max }: { label: string; series: ChartSeries[]; max?: number }) {
  const all = series.flatMap((s) => s.samples);
  const start = all.length ? Math.min(...all.map((s) => s.time)) : 0;
  const end = all.length ? Math.max(...all.map((s) => s.time)) : 0;
  const top = max ?? Math.max(1, ...all.map((s) => s.value)) * 1.1;
  return (
    <figure className="line-chart" aria-label={label}>
      <div className="line-chart-plot">
        <svg viewBox={`0 0 ${WIDTH} ${HEIGHT}`} preserveAspectRatio="none" role="img" aria-label={label}>
          {[0.25, 0.5, 0.75].map((f) => (
            <line key={f} className="line-chart-grid" x1={0} x2={WIDTH} y1={HEIGHT * f} y2={HEIGHT * f} />
          ))}
          {series.map((s) => (
            <path
              key={s.name}
              d={path(s.samples, start, end - start, top)}
              fill="none"
              stroke={s.color}
              strokeWidth={2}
              vectorEffect="non-scaling-stroke"
              data-samples={s.samples.length}
            >
              <title>{s.name}</title>
            </path>
          ))}
        </svg>
        {max !== undefined && (
          <div className="line-chart-scale" aria-hidden="true">
            <span>{max}</span>
            <span>{max / 2}</span>
            <span>0</span>
          </div>
        )}
      </div>
      <figcaption className="line-chart-time">
        <span>{all.length ? clock(start) : ""}</span>
        <span>{all.length ? clock(end) : ""}</span>
      </figcaption>
    </figure>
  );
}
