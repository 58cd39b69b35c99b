  // A feed item the player can show: a video that is not a photo post, not
  // private, not an advertisement and not live.
  // provides: usableFeedItem
  function usableFeedItem(x) {
    return !!(x && x.id && x.video) && !x.imagePost && !x.privateItem && !x.isAd && !x.isLive;
  }
