// One item of the list: its cover, author, description, counts and age.
// In collections the cover is a link to the video page, as the service's
// lists make it.
import React, { memo } from "react";
import { useAppState } from "./store.js";
import { ago, count, duration } from "./format.js";

// The item's age, worked out again whenever the clock ticks, and its length.
function When({ item }) {
  const now = useAppState((s) => s.now);
  const length = item.video ? " · " + duration(item.video.duration) : "";
  if (!item.createTime) return <time>{length}</time>;
  return <time dateTime={new Date(item.createTime * 1000).toISOString()}>{ago(item.createTime, now) + length}</time>;
}

function counts(stats) {
  const s = stats || {};
  return "♥ " + count(s.diggCount) + " · 💬 " + count(s.commentCount) + " · ↗ " + count(s.shareCount) +
    " · ▶ " + count(s.playCount);
}

function Meta({ item }) {
  const author = item.author || {};
  return (
    <div className="zv-meta">
      <a className="zv-author" href={"/@" + encodeURIComponent(author.uniqueId || "")} title={author.nickname}>
        @{author.uniqueId}
      </a>
      <p className="zv-desc">{item.desc}</p>
      <p className="zv-counts">{counts(item.stats)}</p>
      <When item={item} />
    </div>
  );
}

// A feed item: the column's row, with the item's id as the light page's
// rows have it.
export const FeedCard = memo(function FeedCard({ item }) {
  return (
    <article className="feed-item zv-card" data-id={item.id}>
      <img className="zv-cover" src={item.video.cover} alt="" loading="lazy" />
      <Meta item={item} />
    </article>
  );
});

// A collection item: a video link with its cover (and its description as
// the link's title), then the details.
export const CollectionCard = memo(function CollectionCard({ item, cover, targetBlank }) {
  const handle = item.author ? item.author.uniqueId : "";
  return (
    <div className="zv-card">
      <a className="video-link" href={"/@" + handle + "/video/" + item.id} title={item.desc || ""}
         target={targetBlank ? "_blank" : undefined}>
        <img src={cover} alt="" />
      </a>
      <Meta item={item} />
    </div>
  );
});
