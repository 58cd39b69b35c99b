// The heavy page's application: the same pages as the stand-in's light
// ones (the For You feed and the collection pages), fetched by the same
// code (../zvstandin/static/), but shown the way a large web application
// shows them: React renders a redux store of every entry the page
// received, with counts, ages and a side panel of charts (chart.js, d3), a
// 3D view (three.js), a PDF (pdf.js), and the timers such applications run
// (telemetry, a clock for the ages, the 3D view's frames).
import React from "react";
import { createPortal } from "react-dom";
import { createRoot } from "react-dom/client";
import feedApp from "../zvstandin/static/feed-app.js";
import collectionApp from "../zvstandin/static/collection-app.js";
import { StoreContext, clockTick, makeStore, pageArrived, useAppState } from "./store.js";
import { CollectionCard, FeedCard } from "./item_card.jsx";
import { Insights } from "./insights.jsx";
import { startTelemetry, trackImpressions } from "./telemetry.js";
import { addStyles } from "./styles.js";

const CLOCK_MS = 15000;   // how often the ages ("3 phút trước") are worked out again

function ItemList({ kind, targetBlank }) {
  const shown = useAppState((s) => s.shown);
  return shown.map((e) => kind === "feed"
    ? <FeedCard key={e.key} item={e.item} />
    : <CollectionCard key={e.key} item={e.item} cover={collectionApp.coverOf(e.item)} targetBlank={targetBlank} />);
}

function App({ kind, list, targetBlank }) {
  return (
    <>
      {createPortal(<ItemList kind={kind} targetBlank={targetBlank} />, list)}
      <Insights />
    </>
  );
}

function jsonOf(id) {
  const element = document.getElementById(id);
  return element ? JSON.parse(element.textContent) : null;
}

// The server-rendered first page of the feed, shown before any fetch.
function hydrationList() {
  const data = jsonOf("__UNIVERSAL_DATA_FOR_REHYDRATION__");
  const feed = data && data.__DEFAULT_SCOPE__ && data.__DEFAULT_SCOPE__["webapp.foryou"];
  return feed && Array.isArray(feed.itemList) ? feed.itemList : null;
}

function start() {
  const store = makeStore();
  const feedConfig = jsonOf("zv-feed-config");
  const collectionConfig = feedConfig ? null : jsonOf("zv-collection-config");
  if (!feedConfig && !collectionConfig) return;
  addStyles();

  let kind, scroller, list, targetBlank = false;
  if (feedConfig) {
    kind = "feed";
    scroller = document.getElementById("column-list-container");
    list = document.getElementById("feed-items");
    const first = hydrationList();
    if (first) store.dispatch(pageArrived(first, feedApp.shownEntry, "ssr"));
    window.__zvStandinFeed = feedApp.startFeed(feedConfig, scroller,
      (entries) => store.dispatch(pageArrived(entries, feedApp.shownEntry, "api")));
  } else {
    kind = "collection";
    scroller = document.getElementById("collection-list");
    list = document.getElementById("collection-items");
    targetBlank = !!collectionConfig.targetBlank;
    window.__zvStandinCollection = collectionApp.startCollection(collectionConfig, scroller,
      (entries) => store.dispatch(pageArrived(entries, collectionApp.shownEntry, "api")));
  }

  let panel = document.getElementById("zv-insights");
  if (!panel) {
    panel = document.createElement("aside");
    panel.id = "zv-insights";
    document.body.appendChild(panel);
  }
  createRoot(panel).render(
    <StoreContext.Provider value={store}>
      <App kind={kind} list={list} targetBlank={targetBlank} />
    </StoreContext.Provider>);

  setInterval(() => store.dispatch(clockTick(Date.now())), CLOCK_MS);
  startTelemetry(store, trackImpressions(scroller));
}

start();
