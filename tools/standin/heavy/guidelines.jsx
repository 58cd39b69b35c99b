// The panel's link to the community guidelines, with the document's first
// page drawn small.
import React, { useContext, useEffect, useRef } from "react";
import { StoreContext, documentRead, useAppState } from "./store.js";
import { readGuidelines } from "./guidelines_pdf.js";

export function Guidelines() {
  const store = useContext(StoreContext);
  const doc = useAppState((s) => s.document);
  const canvas = useRef(null);

  useEffect(() => {
    let live = true;
    readGuidelines(canvas.current).then(
      (d) => live && store.dispatch(documentRead(d)),
      (e) => live && store.dispatch(documentRead({ status: "failed", error: String(e && e.message) })));
    return () => { live = false; };
  }, [store]);

  return (
    <section className="zv-guidelines">
      <h3>{doc.title || "Nguyên tắc cộng đồng"}</h3>
      <canvas ref={canvas} width="150" height="100" />
      <p className="zv-note">
        {doc.status === "ready" ? doc.pages + " trang · " + doc.characters + " ký tự"
          : doc.status === "failed" ? "Không mở được tài liệu" : "Đang tải…"}
      </p>
    </section>
  );
}
