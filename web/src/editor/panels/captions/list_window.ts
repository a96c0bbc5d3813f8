// Windowing of long fixed-height lists: which rows are drawn for a scroll position, and where to
// scroll so that a row sits in the middle of the list.

export interface ListWindow {
  /** First drawn row. */
  first: number;
  /** One past the last drawn row. */
  end: number;
}

/**
 * The rows in view plus `overscan` rows before and after: the first is
 * max(0, floor(scroll / row) - overscan), and ceil(height / row) + 2 x overscan rows follow,
 * cut at the last row.
 */
export function list_window(scrollTop: number, viewHeight: number, rowHeight: number, overscan: number, total: number): ListWindow {
  const first = Math.min(Math.max(0, Math.floor(Math.max(0, scrollTop) / rowHeight) - overscan), Math.max(0, total));
  const count = Math.ceil(Math.max(0, viewHeight) / rowHeight) + 2 * overscan;
  return { first, end: Math.min(total, first + count) };
}

/** The scroll offset that puts the top edge of row `index` in the middle of the list. */
export function centred_offset(index: number, rowHeight: number, viewHeight: number): number {
  return Math.max(0, index * rowHeight - viewHeight / 2);
}

/**
 * Whether row `index` needs scrolling to: its top lies above the visible part, or below the point
 * one row height above the list's bottom edge.
 */
export function row_out_of_view(index: number, rowHeight: number, scrollTop: number, viewHeight: number): boolean {
  const top = index * rowHeight;
  return top < scrollTop || top > scrollTop + viewHeight - rowHeight;
}
