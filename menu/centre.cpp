/*
 * Centres one rectangle over another by moving it, size unchanged, then pushes it back inside the
 * desk's edges.
 */
#include "centre.h"

static void offset(CentreRect *r, long dx, long dy)
{
    r->left += dx;
    r->right += dx;
    r->top += dy;
    r->bottom += dy;
}

void centre_rect(CentreRect *w, const CentreRect *ref, const CentreRect *desk)
{
    // Signed division truncates toward zero: a difference of -1 gives 0.
    const long x = ref->left + ((ref->right - ref->left) - (w->right - w->left)) / 2;
    const long y = ref->top + ((ref->bottom - ref->top) - (w->bottom - w->top)) / 2;
    offset(w, x - w->left, y - w->top);

    if (w->right > desk->right) offset(w, -(w->right - desk->right), 0);
    if (w->bottom > desk->bottom) offset(w, 0, -(w->bottom - desk->bottom));
    // Left and top go last, so they win when the window is too big: 1000 wide on a desk 0 to 800,
    // it ends at 0, not -200.
    if (w->left < desk->left) offset(w, desk->left - w->left, 0);
    if (w->top < desk->top) offset(w, 0, desk->top - w->top);
}
