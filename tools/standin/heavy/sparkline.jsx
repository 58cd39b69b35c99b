// Plays per page as a small d3 line with its axis, drawn into an SVG that
// React leaves to d3.
import React, { useEffect, useRef } from "react";
import * as d3 from "d3";
import { useAppState } from "./store.js";
import { count } from "./format.js";

const WIDTH = 280;
const HEIGHT = 80;
const MARGIN = { top: 6, right: 6, bottom: 18, left: 36 };

export function Sparkline() {
  const pages = useAppState((s) => s.pages);
  const svg = useRef(null);

  useEffect(() => {
    const root = d3.select(svg.current);
    const x = d3.scaleLinear()
      .domain([0, Math.max(1, pages.length - 1)])
      .range([MARGIN.left, WIDTH - MARGIN.right]);
    const y = d3.scaleLinear()
      .domain([0, d3.max(pages, (p) => p.plays) || 1]).nice()
      .range([HEIGHT - MARGIN.bottom, MARGIN.top]);
    const line = d3.line().x((p, i) => x(i)).y((p) => y(p.plays)).curve(d3.curveMonotoneX);

    root.selectAll("g.x-axis").data([0]).join("g").attr("class", "x-axis")
      .attr("transform", "translate(0," + (HEIGHT - MARGIN.bottom) + ")")
      .call(d3.axisBottom(x).ticks(5).tickFormat(d3.format("d")));
    root.selectAll("g.y-axis").data([0]).join("g").attr("class", "y-axis")
      .attr("transform", "translate(" + MARGIN.left + ",0)")
      .call(d3.axisLeft(y).ticks(3).tickFormat(count));
    root.selectAll("path.plays").data([pages]).join("path").attr("class", "plays")
      .attr("fill", "none").attr("stroke", d3.interpolateViridis(0.4))
      .transition().duration(300).attr("d", line);
  }, [pages]);

  return <svg ref={svg} className="zv-sparkline" width={WIDTH} height={HEIGHT} />;
}
