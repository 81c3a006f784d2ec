#pragma once
// Which page the unlocked quick-access panel shows, and which "Unlock to Generate" request
// may still change it. Every request takes a new token; only the answer carrying the token
// still pending can move the panel, so a late answer to an older click changes nothing, and
// every change of page (the panel closing, the vault locking, a button) drops the pending one.

#include <optional>

namespace corvanta {

struct QuickAccessNavigation {
    enum class Mode { list, generator };
    /// How an unlock attempt of the panel ended.
    enum class UnlockOutcome { unlocked, failed };

    Mode mode = Mode::list;
    /// The token of the request whose answer is awaited; nothing when none is.
    std::optional<int> pending;
    /// The last token handed out; tokens are 1, 2, 3, ... over the life of the panel.
    int nextToken = 0;

    /// Shows `page` and drops the pending request.
    void show(Mode page);
    /// Starts a request: a new token, which becomes the pending one. The page stays.
    int beginUnlock();
    /// The answer to the request `token`: only while it is the pending one, it ends the
    /// wait and shows the generator (unlocked) or the list (failed).
    void finishUnlock(int token, UnlockOutcome outcome);

    friend bool operator==(const QuickAccessNavigation&, const QuickAccessNavigation&) = default;
};

}  // namespace corvanta
