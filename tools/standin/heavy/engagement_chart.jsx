// Videos and likes per page received, as a chart.js bar and line chart
// that grows with every page, with the average likes marked.
import React, { useEffect, useRef } from "react";
import Chart from "chart.js/auto";
import annotationPlugin from "chartjs-plugin-annotation";
import _ from "lodash";
import { useAppState } from "./store.js";
import { count, fullCount } from "./format.js";

Chart.register(annotationPlugin);

function makeChart(canvas) {
  return new Chart(canvas.getContext("2d"), {
    type: "bar",
    data: {
      labels: [],
      datasets: [
        { label: "Video", data: [], backgroundColor: "rgba(254, 44, 85, 0.6)", yAxisID: "videos" },
        { label: "Lượt thích", type: "line", data: [], borderColor: "#25f4ee", pointRadius: 0,
          tension: 0.3, yAxisID: "likes" },
      ],
    },
    options: {
      responsive: true,
      maintainAspectRatio: false,
      interaction: { mode: "index", intersect: false },
      scales: {
        videos: { position: "left", beginAtZero: true, ticks: { precision: 0 } },
        likes: { position: "right", grid: { drawOnChartArea: false }, ticks: { callback: (v) => count(v) } },
      },
      plugins: {
        legend: { position: "bottom" },
        tooltip: { callbacks: { label: (c) => c.dataset.label + ": " + fullCount(c.parsed.y) } },
        annotation: {
          annotations: {
            average: { type: "line", scaleID: "likes", value: 0, borderColor: "#888", borderDash: [4, 4],
                       label: { display: true, content: "TB", position: "end" } },
          },
        },
      },
    },
  });
}

export function EngagementChart() {
  const pages = useAppState((s) => s.pages);
  const canvas = useRef(null);
  const chart = useRef(null);

  useEffect(() => {
    chart.current = makeChart(canvas.current);
    return () => {
      chart.current.destroy();
      chart.current = null;
    };
  }, []);

  useEffect(() => {
    const c = chart.current;
    if (!c) return;
    c.data.labels = pages.map((p) => (p.source === "ssr" ? "SSR" : "#" + p.index));
    c.data.datasets[0].data = pages.map((p) => p.shown);
    c.data.datasets[1].data = pages.map((p) => p.likes);
    c.options.plugins.annotation.annotations.average.value = _.meanBy(pages, "likes") || 0;
    c.update();
  }, [pages]);

  return (
    <div className="zv-chart">
      <canvas ref={canvas} aria-label="Video và lượt thích theo trang" />
    </div>
  );
}
