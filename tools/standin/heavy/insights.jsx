// The side panel: totals, the busiest creators, the charts, the 3D view
// and the guidelines.
import React from "react";
import _ from "lodash";
import { useAppState } from "./store.js";
import { count, fullCount, timeOfDay } from "./format.js";
import { EngagementChart } from "./engagement_chart.jsx";
import { Sparkline } from "./sparkline.jsx";
import { SceneView } from "./scene_view.jsx";
import { Guidelines } from "./guidelines.jsx";

function Totals() {
  const pages = useAppState((s) => s.pages);
  const entries = useAppState((s) => s.entries.length);
  const telemetry = useAppState((s) => s.telemetry);
  const last = _.last(pages);
  return (
    <dl className="zv-totals">
      <dt>Trang</dt><dd>{fullCount(pages.length)}</dd>
      <dt>Mục</dt><dd>{fullCount(entries)}</dd>
      <dt>Video</dt><dd>{fullCount(_.sumBy(pages, "shown"))}</dd>
      <dt>Lượt thích</dt><dd>{count(_.sumBy(pages, "likes"))}</dd>
      <dt>Lượt xem</dt><dd>{count(_.sumBy(pages, "plays"))}</dd>
      <dt>Cập nhật</dt><dd>{last ? timeOfDay(last.at) : "–"}</dd>
      <dt>Báo cáo</dt><dd>{telemetry.sent}{telemetry.failed ? " (" + telemetry.failed + " lỗi)" : ""}</dd>
    </dl>
  );
}

function TopCreators() {
  const shown = useAppState((s) => s.shown);
  const top = _.take(_.orderBy(_.toPairs(_.countBy(shown, (e) => e.item.author && e.item.author.uniqueId)),
                               [1, 0], ["desc", "asc"]), 5);
  return (
    <ol className="zv-top">
      {top.map(([handle, n]) => <li key={handle}>@{handle} <span>{n}</span></li>)}
    </ol>
  );
}

export function Insights() {
  return (
    <div className="zv-insights">
      <h2>Thống kê</h2>
      <Totals />
      <TopCreators />
      <EngagementChart />
      <Sparkline />
      <SceneView />
      <Guidelines />
    </div>
  );
}
