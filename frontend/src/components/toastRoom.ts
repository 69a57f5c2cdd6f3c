/** A box of the window in CSS pixels. */
export interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

/** What of the page the toasts keep clear of, measured. */
export interface PageLayout {
  /** The window's size. */
  width: number;
  height: number;
  /** The root font size: the zoom. */
  rem: number;
  /** The lowest bottom of the bars at the top (title bar, tab strip); 0 without. */
  ceiling: number;
  /** The top of the footer at the bottom; the window's height without. */
  floor: number;
  /** The box around the open dialogs; null without. */
  dialog: Box | null;
}

/** Where the stack goes: its lower right corner's distance from the window's, and the room it has. */
export interface Room {
  right: number;
  bottom: number;
  width: number;
  height: number;
}

/**
 * The stack's room: the window's bottom right corner, between the bars at the
 * top and the footer. With a dialog open (its backdrop takes the footer out of
 * reach), beside the dialog where a toast has room for a few words a line and
 * the stack holds more there, else in the band below it; in the band a toast may take the window's width, so it keeps to one
 * line in the low room there.
 */
export function toastRoom(page: PageLayout): Room {
  const gap = 0.75 * page.rem;
  const tight = 0.25 * page.rem;
  // Half the window at most: at a high zoom a toast leaves the sidebar be.
  const widest = Math.min(24 * page.rem, page.width / 2);
  // Narrower, a message would wrap to a word a line.
  const narrowest = 14 * page.rem;
  const { dialog } = page;
  if (!dialog) {
    return {
      right: gap,
      bottom: page.height - page.floor + gap,
      width: Math.min(widest, page.width - 2 * gap),
      height: page.floor - page.ceiling - 2 * gap,
    };
  }
  const beside: Room = {
    right: gap,
    bottom: gap,
    width: Math.min(widest, page.width - dialog.right - 2 * gap),
    height: page.height - page.ceiling - 2 * gap,
  };
  const below: Room = {
    right: gap,
    bottom: tight,
    width: page.width - 2 * gap,
    height: page.height - dialog.bottom - 2 * tight,
  };
  const holds = (room: Room) => Math.max(0, Math.min(room.width, widest)) * Math.max(0, room.height);
  return beside.width >= narrowest && holds(beside) >= holds(below) ? beside : below;
}
