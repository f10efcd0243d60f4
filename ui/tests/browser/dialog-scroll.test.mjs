// At the smallest window every control of every dialog can be scrolled into
// its card's visible area, with a scrollbar one can see.
import { describeDialogFit } from "./support/dialog-fit.mjs";

describeDialogFit({ width: 1100, height: 620 }, { scroll: true });
