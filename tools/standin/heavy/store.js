// The application's store: every entry the page received, page by page,
// and what the panels show about them.
import { createStore } from "redux";
import { createContext, useContext, useSyncExternalStore } from "react";
import _ from "lodash";

const PAGE_ARRIVED = "page/arrived";
const CLOCK_TICK = "clock/tick";
const TELEMETRY_SENT = "telemetry/sent";
const DOCUMENT_READ = "document/read";
const SCENE_CHANGED = "scene/changed";

const initial = {
  entries: [],     // every entry of every answer, junk included, in order
  shown: [],       // the entries the list shows, each with its page
  pages: [],       // one summary per answer
  now: Date.now(),
  telemetry: { sent: 0, failed: 0, last: null },
  document: { status: "loading", pages: 0, characters: 0 },
  scene: { renderer: "none", objects: 0 },
};

function summary(index, source, entries, shown, at) {
  const stats = shown.map((x) => x.stats || {});
  return {
    index,
    source,
    at,
    entries: entries.length,
    shown: shown.length,
    likes: _.sumBy(stats, (s) => s.diggCount || 0),
    plays: _.sumBy(stats, (s) => s.playCount || 0),
    comments: _.sumBy(stats, (s) => s.commentCount || 0),
  };
}

function reducer(state = initial, action) {
  switch (action.type) {
    case PAGE_ARRIVED: {
      const index = state.pages.length;
      const fresh = action.entries.filter(action.keep);
      const shown = fresh.map((item, position) => ({ key: index + ":" + position, page: index, item }));
      return {
        ...state,
        entries: state.entries.concat(action.entries.filter((x) => x !== null)),
        shown: state.shown.concat(shown),
        pages: state.pages.concat([summary(index, action.source, action.entries, fresh, action.at)]),
      };
    }
    case CLOCK_TICK:
      return { ...state, now: action.now };
    case TELEMETRY_SENT:
      return {
        ...state,
        telemetry: {
          sent: state.telemetry.sent + (action.ok ? 1 : 0),
          failed: state.telemetry.failed + (action.ok ? 0 : 1),
          last: action.at,
        },
      };
    case DOCUMENT_READ:
      return { ...state, document: action.document };
    case SCENE_CHANGED:
      return { ...state, scene: action.scene };
    default:
      return state;
  }
}

export function makeStore() {
  return createStore(reducer);
}

export const pageArrived = (entries, keep, source) =>
  ({ type: PAGE_ARRIVED, entries, keep, source, at: Date.now() });
export const clockTick = (now) => ({ type: CLOCK_TICK, now });
export const telemetrySent = (ok) => ({ type: TELEMETRY_SENT, ok, at: Date.now() });
export const documentRead = (document) => ({ type: DOCUMENT_READ, document });
export const sceneChanged = (scene) => ({ type: SCENE_CHANGED, scene });

export const StoreContext = createContext(null);

// A component's view of the store: it renders again when the selected part
// changes.
export function useAppState(select) {
  const store = useContext(StoreContext);
  return useSyncExternalStore(store.subscribe, () => select(store.getState()));
}
