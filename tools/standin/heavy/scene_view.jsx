// The panel that holds the 3D view and keeps it in step with the store.
import React, { useContext, useEffect, useRef } from "react";
import { StoreContext, sceneChanged, useAppState } from "./store.js";
import { createScene } from "./scene.js";

export function SceneView() {
  const store = useContext(StoreContext);
  const holder = useRef(null);
  const info = useAppState((s) => s.scene);

  useEffect(() => {
    const scene = createScene(holder.current, (s) => store.dispatch(sceneChanged(s)));
    let pages = 0;
    let shown = 0;
    // The scene reports back through the store, so this runs again within
    // itself: the counts move before the scene hears of anything.
    function follow() {
      const s = store.getState();
      while (pages < s.pages.length) scene.addPage(s.pages[pages++]);
      if (shown < s.shown.length) {
        const fresh = s.shown.slice(shown);
        shown = s.shown.length;
        scene.addItems(fresh);
      }
    }
    follow();
    const unsubscribe = store.subscribe(follow);
    return () => {
      unsubscribe();
      scene.dispose();
    };
  }, [store]);

  return (
    <section className="zv-scene">
      <div ref={holder} />
      <p className="zv-note">
        {info.renderer === "svg" ? "Chế độ đơn giản (không có WebGL)" : "WebGL"} · {info.objects} đối tượng
        {info.focus ? " · @" + info.focus : ""}
      </p>
    </section>
  );
}
