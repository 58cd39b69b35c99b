// The application's styles, put in the document when it starts.
const CSS = `
.zv-card { overflow: hidden; box-sizing: border-box; }
.feed-item.zv-card { display: flex; gap: 8px; height: 120px; }
.zv-cover { width: 64px; height: 100px; background: #222; object-fit: cover; flex: none; }
.zv-card .video-link img { width: 64px; height: 100px; margin: 10px 0; background: #222; }
.zv-card .zv-meta { padding: 4px 0 8px; }
.zv-meta { min-width: 0; font-size: 13px; line-height: 1.3; }
.zv-meta p { margin: 0 0 2px; white-space: nowrap; overflow: hidden; text-overflow: ellipsis; }
.zv-author { font-weight: bold; color: #161823; text-decoration: none; }
.zv-meta time, .zv-note { color: #888; }
.zv-insights { width: 300px; padding: 8px; font-size: 13px; }
.zv-insights h2 { font-size: 16px; margin: 4px 0; }
.zv-totals { display: grid; grid-template-columns: auto 1fr; gap: 2px 8px; margin: 0; }
.zv-totals dd { margin: 0; text-align: right; }
.zv-top { padding-left: 20px; }
.zv-top span { color: #888; }
.zv-chart { position: relative; height: 160px; }
.zv-sparkline text { font-size: 9px; }
.zv-scene svg, .zv-scene canvas { display: block; }
`;

export function addStyles() {
  const style = document.createElement("style");
  style.dataset.app = "zelvaron";
  style.textContent = CSS;
  document.head.appendChild(style);
}
