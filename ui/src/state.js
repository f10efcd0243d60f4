// The page's one state record, read by every render, and the few things the
// page keeps beside it.
import { FALLBACK_GALLERY, FALLBACK_NEWS } from "./content.js";
import { LAUNCH_STATES } from "./launch-states.js";
import { INITIAL_PRESS } from "./press.js";

export const NEWS_CACHE_KEY = "varnis_launcher_news_cache_v2";
export const GALLERY_CACHE_KEY = "varnis_launcher_gallery_cache_v2";

// A stored list counts only when it is a non-empty JSON array.
export function readCachedList(key) {
  try {
    const parsed = JSON.parse(globalThis.localStorage?.getItem(key) ?? "null");
    return Array.isArray(parsed) && parsed.length > 0 ? parsed : null;
  } catch {
    return null;
  }
}

export function writeCachedList(key, list) {
  try {
    globalThis.localStorage?.setItem(key, JSON.stringify(list));
  } catch {
    // Storage may be unavailable or full; the cache is only a convenience.
  }
}

export const DEFAULT_ACCOUNT = Object.freeze({
  auth_mode: "offline",
  logged_in: true,
  login: "player@varnisofthekrulen.com",
  nickname: "Мервилан #1042",
  birth_date: "2001-05-14",
  age_verified: true,
  keychain_backend: "macOS Keychain",
  token_stored: true,
});

export const INITIAL_TOTAL_BYTES = 526374;

export function initialState() {
  return {
    activeNav: "home",
    account: { ...DEFAULT_ACCOUNT },
    accountTab: "signin",
    accountFormError: null,
    accountFormNotice: null,
    news: FALLBACK_NEWS.slice(),
    gallery: readCachedList(GALLERY_CACHE_KEY) ?? FALLBACK_GALLERY.slice(),
    selectedGalleryItem: null,
    carouselIndex: 0,
    selectedNews: null,
    infoModal: null,
    gearMenuOpen: false,
    launchState: LAUNCH_STATES.INSTALL,
    progressPercent: 0,
    downloadedBytes: 0,
    totalBytes: INITIAL_TOTAL_BYTES,
    speedBps: 0,
    installDir: "",
    freeSpaceBytes: 0,
    speedLimitKbps: 0,
    extraLaunchArgs: "",
    onLaunchBehavior: "keep",
    autostart: false,
    offlineMode: false,
    cdnOffline: false,
    version: "0.1",
    manifestInfo: null,
    manifestError: null,
    updaterStatusNote: null,
    settingsNotice: null,
    crashPrompt: false,
    lastExitCode: null,
    // Dismissals of the crash prompt that have gone through (launch.js
    // drops the polls asked before the latest one).
    crashDismissals: 0,
    statusNote: null,
    reduceMotion: null,
    // The latest press and how far it has come (press.js).
    press: INITIAL_PRESS,
  };
}

export const uiState = initialState();

// Either flag means the content came from the launcher's cache.
export function isOffline(state = uiState) {
  return !!(state.offlineMode || state.cdnOffline);
}

const listeners = new Set();

// The one way to change what the page shows: `change` edits the record (or
// is an object of fields to set) and every listener hears of it; a change
// that returns false changed nothing visible and is not announced. A
// `quiet` change is one step of several that end with an update of their
// own (the data load draws once, at its end), so it is not announced either.
export function update(change, { quiet = false } = {}) {
  let changed = true;
  if (typeof change === "function") changed = change(uiState) !== false;
  else if (change) Object.assign(uiState, change);
  if (!changed || quiet) return;
  for (const listener of listeners) listener(uiState);
}

export const QUIET = Object.freeze({ quiet: true });

export function onChange(listener) {
  listeners.add(listener);
  return () => listeners.delete(listener);
}
