// Start-up: one render from the built-in defaults, the carousel timer and the
// snapshot polling, the key handler, then the data load. Every change of the
// state is drawn by the one render wired here.
import "./index.css";
import { render } from "./render.js";
import { onChange } from "./state.js";
import { startCarouselTimer } from "./news.js";
import { startPolling } from "./launch.js";
import { installKeyboardHandler } from "./keyboard.js";
import { loadAll } from "./load.js";

onChange(render);
render();
startCarouselTimer();
startPolling();
installKeyboardHandler();
loadAll(false);
