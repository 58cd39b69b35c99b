// The community guidelines the panel links to, as a one-page PDF that
// pdf.js reads and draws. pdf.js parses on this page's own thread: its
// parser is part of the bundle (no separate worker script to fetch).
import * as pdfjs from "pdfjs-dist/build/pdf.js";
import * as pdfWorker from "pdfjs-dist/build/pdf.worker.js";

globalThis.pdfjsWorker = pdfWorker;

const LINES = [
  "Zelvaron community guidelines",
  "1. Be kind to other people.",
  "2. Share only what you may share.",
  "3. Report what breaks these rules.",
];

// A small valid PDF: catalog, page tree, one page of text in Helvetica,
// with the cross-reference table's offsets counted as it is written.
export function guidelinesPdf() {
  const text = LINES.map((line, i) => (i === 0 ? "" : "0 -18 Td ") + "(" + line + ") Tj").join(" ");
  const content = "BT /F1 12 Tf 20 160 Td " + text + " ET";
  const objects = [
    "<< /Type /Catalog /Pages 2 0 R >>",
    "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents 4 0 R " +
      "/Resources << /Font << /F1 5 0 R >> >> >>",
    "<< /Length " + content.length + " >>\nstream\n" + content + "\nendstream",
    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
  ];
  let out = "%PDF-1.4\n";
  const offsets = [];
  objects.forEach((body, i) => {
    offsets.push(out.length);
    out += i + 1 + " 0 obj\n" + body + "\nendobj\n";
  });
  const xref = out.length;
  out += "xref\n0 " + (objects.length + 1) + "\n0000000000 65535 f \n";
  offsets.forEach((o) => { out += String(o).padStart(10, "0") + " 00000 n \n"; });
  out += "trailer\n<< /Size " + (objects.length + 1) + " /Root 1 0 R >>\nstartxref\n" + xref + "\n%%EOF\n";
  return new TextEncoder().encode(out);
}

// Reads the document and draws its first page into canvas; resolves to
// what the panel shows about it.
export async function readGuidelines(canvas) {
  const task = pdfjs.getDocument({ data: guidelinesPdf(), isEvalSupported: false });
  const doc = await task.promise;
  const page = await doc.getPage(1);
  const content = await page.getTextContent();
  const viewport = page.getViewport({ scale: canvas.width / 300 });
  canvas.height = Math.round(viewport.height);
  await page.render({ canvasContext: canvas.getContext("2d"), viewport }).promise;
  const characters = content.items.reduce((n, item) => n + item.str.length, 0);
  const title = content.items.length > 0 ? content.items[0].str : "";
  return { status: "ready", pages: doc.numPages, characters, title };
}
