// Every control of every dialog lies inside its card's visible area at once
// at the design size (dialog-scroll: at the smallest window).
import { describeDialogFit } from "./support/dialog-fit.mjs";

describeDialogFit({ width: 1280, height: 720 }, { scroll: false });
