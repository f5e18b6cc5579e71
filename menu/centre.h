// Centring arithmetic: a window's rectangle over a reference rectangle, kept inside the desktop.
#ifndef LOCKMERE_MENU_CENTRE_H
#define LOCKMERE_MENU_CENTRE_H

struct CentreRect {
    long left, top, right, bottom;
};

// Moves `w` (size kept) to the centre of `ref`, then inside `desk`, right and
// bottom edges first so that the left and top edges win for an oversized window.
void centre_rect(CentreRect *w, const CentreRect *ref, const CentreRect *desk);

#endif
