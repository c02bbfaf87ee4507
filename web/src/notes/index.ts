// Notes: classification and thread helpers, feed notes and the feed client.
export * from './rss';
export { BOARD_FEED_ITEMS, RSS_PROXY, SINGLE_FEED_ITEMS, fetchRssFeed, readBoardFeeds, readSingleFeed } from './feedClient';
