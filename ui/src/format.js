// Sizes and speeds as the launch panel and the settings dialog show them.
import { isEnglish } from "./i18n.js";

const KIB = 1024;
const MIB = 1048576;
const GIB = 1073741824;

// One decimal, halves rounding up. bytes * 10 / 2^k is exact for any size a
// disk can hold, so the rounding sees true halves.
function tenths(value, unit) {
  const scaled = Math.round((value * 10) / unit);
  const whole = Math.floor(scaled / 10);
  const separator = isEnglish() ? "." : ",";
  return `${whole}${separator}${scaled % 10}`;
}

function wholeKib(value) {
  return Math.max(1, Math.round(value / KIB));
}

export function formatSize(bytes) {
  const value = Number(bytes) || 0;
  const en = isEnglish();
  if (value >= GIB) return `${tenths(value, GIB)} ${en ? "GB" : "ГБ"}`;
  if (value >= MIB) return `${tenths(value, MIB)} ${en ? "MB" : "МБ"}`;
  if (value <= 0) return en ? "0 KB" : "0 КБ";
  return `${wholeKib(value)} ${en ? "KB" : "КБ"}`;
}

export function formatSpeed(bytesPerSecond) {
  const value = Number(bytesPerSecond) || 0;
  const en = isEnglish();
  if (value <= 0) return "";
  if (value >= MIB) return `${tenths(value, MIB)} ${en ? "MB/s" : "МБ/с"}`;
  return `${wholeKib(value)} ${en ? "KB/s" : "КБ/с"}`;
}

// "0.2.0" is shown as "0.2", "1.0" as "1".
export function trimVersion(version) {
  const text = String(version ?? "");
  return text.endsWith(".0") ? text.slice(0, -2) : text;
}
