// How counts, times and durations read on the page (Vietnamese, as the
// service shows them to its users in Vietnam).
import * as d3 from "d3";
import moment from "moment/min/moment-with-locales";

moment.locale("vi");

const short = d3.format(".3~s");
const whole = d3.format(",d");

// 1234567 -> "1.23M"; small counts as they are.
export function count(n) {
  if (typeof n !== "number" || !isFinite(n)) return "0";
  return n < 1000 ? whole(n) : short(n);
}

export function fullCount(n) {
  return whole(n || 0);
}

// "3 tháng trước", counted from now (milliseconds).
export function ago(seconds, now) {
  return moment(seconds * 1000).from(now);
}

export function timeOfDay(ms) {
  return moment(ms).format("LTS");
}

// 125 -> "2:05"
export function duration(seconds) {
  return moment.utc((seconds || 0) * 1000).format("m:ss");
}
