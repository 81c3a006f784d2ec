/*
 * Keeps the current page, plus the token of the single unlock still awaited, if any.
 */
#include "corvanta/quickaccess/QuickAccessNavigation.hpp"

namespace corvanta {

void QuickAccessNavigation::show(Mode page) {
    mode = page;
    pending.reset();
}

int QuickAccessNavigation::beginUnlock() {
    ++nextToken;
    pending = nextToken;
    return nextToken;
}

void QuickAccessNavigation::finishUnlock(int token, UnlockOutcome outcome) {
    // A stale token is ignored: after two calls to `beginUnlock`, token 1 finishes nothing.
    if (pending != token) return;
    pending.reset();
    mode = outcome == UnlockOutcome::unlocked ? Mode::generator : Mode::list;
}

}  // namespace corvanta
