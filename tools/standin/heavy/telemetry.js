// The application's own telemetry: every few seconds a report of what the
// page holds and what the user saw, sent as a beacon (a POST that needs no
// answer) to the service's log endpoint.
import _ from "lodash";
import { telemetrySent } from "./store.js";

const PATH = "/log/telemetry";
const EVERY_MS = 5000;

// Script errors and failed promises of the page, the first few of them.
const errors = [];
let errorCount = 0;
function noteError(message) {
  errorCount++;
  if (errors.length < 5) errors.push(String(message).slice(0, 300));
}
window.addEventListener("error", (e) => noteError(e.message + " at " + e.filename + ":" + e.lineno));
window.addEventListener("unhandledrejection", (e) => noteError("unhandled: " + (e.reason && e.reason.stack || e.reason)));

// Items whose row came into view in the list, as an analytics library
// sees them: every row the list gains is watched until it shows.
export function trackImpressions(list) {
  const seen = new Set();
  const watcher = new IntersectionObserver((changes) => {
    changes.forEach((c) => {
      if (!c.isIntersecting) return;
      const link = c.target.querySelector(".video-link");
      seen.add(c.target.dataset.id || (link && link.getAttribute("href")));
      watcher.unobserve(c.target);
    });
  }, { root: list });
  new MutationObserver((records) => {
    records.forEach((r) => r.addedNodes.forEach((n) => {
      if (n.nodeType === Node.ELEMENT_NODE) watcher.observe(n);
    }));
  }).observe(list, { childList: true, subtree: true });
  return seen;
}

function report(store, seen, started) {
  const s = store.getState();
  const memory = performance.memory || {};
  return {
    at: Date.now(),
    uptimeMs: Date.now() - started,
    page: location.pathname,
    answers: s.pages.length,
    entries: s.entries.length,
    shown: s.shown.length,
    impressions: seen.size,
    nodes: document.getElementsByTagName("*").length,
    heapUsed: memory.usedJSHeapSize || null,
    scene: s.scene,
    document: s.document.status,
    likes: _.sumBy(s.pages, "likes"),
    errorCount,
    errors,
  };
}

function send(body) {
  const blob = new Blob([JSON.stringify(body)], { type: "text/plain;charset=UTF-8" });
  if (navigator.sendBeacon && navigator.sendBeacon(PATH, blob)) return Promise.resolve(true);
  return fetch(PATH, { method: "POST", body: blob, credentials: "include", keepalive: true })
    .then((r) => r.ok, () => false);
}

export function startTelemetry(store, seen) {
  const started = Date.now();
  const flush = () => send(report(store, seen, started)).then((ok) => store.dispatch(telemetrySent(ok)));
  const timer = setInterval(flush, EVERY_MS);
  document.addEventListener("visibilitychange", () => {
    if (document.visibilityState === "hidden") flush();
  });
  return () => clearInterval(timer);
}
