#pragma once
// The rows of the codes list: every login with a usable one-time-code seed, narrowed by the
// search text and ordered by name, each with its code and seconds left at the current tick.
// A tick looks at all items again (newly synced or removed logins appear or vanish within a
// second); the entries are made again whenever anything they are made from changed (a
// digest of every login's id, name, user name, websites and seed tells), else only the codes
// and seconds of the tick are worked out, for the rows that are drawn.
//
// It also holds the list's own state: which row shows the "Copied" mark (until that row's
// code rolls over) and the code a large-type request captured.

#include "corvanta/display/DisplayServices.hpp"
#include "corvanta/display/DisplayText.hpp"
#include "davivived/core/Instant.hpp"
#include "davivived/model/VaultItem.hpp"
#include "vaultstore/items/OneTimeCodeList.hpp"

#include <QAbstractListModel>
#include <QUuid>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace corvanta {

class CodesListModel final : public QAbstractListModel {
    Q_OBJECT

public:
    /// The vault's items as they are now (the session's items while unlocked).
    using ItemsSource = std::function<const std::vector<davivived::VaultItem>&()>;
    /// Records that the user used an item (the session's recordUsage).
    using UsageRecorder = std::function<void(const std::string& itemId)>;

    enum Role {
        IdRole = Qt::UserRole + 1,
        NameRole,
        UsernameRole,     // empty when absent or empty
        CodeRole,         // ungrouped
        GroupedCodeRole,  // for display
        RemainingRole,
        PeriodRole,
        ExpiringRole,  // the code is drawn in orange
        CopiedRole,    // the row shows the "Copied" mark
    };

    struct LargeTypeCode {
        QUuid id;
        std::string code;
    };

    /// Asks for the master password for a login that asks for it, then runs `proceed` (at once
    /// when the session already confirmed that login).
    using Confirm = std::function<void(const std::string& itemId, std::function<void()> proceed)>;

    CodesListModel(DisplayServices& services, ItemsSource items, UsageRecorder recordUsage, QObject* parent = nullptr);

    /// How a login that asks for the master password is guarded: its code never shows in the
    /// list (bullets, and no code for assistive technology), and each copy or large-type request
    /// goes through `confirm` first. Without it such a row copies nothing.
    void setConfirm(Confirm confirm) { confirm_ = std::move(confirm); }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    /// The search text as typed.
    QString query() const { return query_; }
    void setQuery(const QString& query);

    /// Recomputes the entries and codes for the tick's date.
    void tick(davivived::Instant now);
    davivived::Instant now() const { return now_; }

    const std::vector<vaultstore::OneTimeCodeEntry>& entries() const { return entries_; }
    /// The row of an item, or -1.
    int rowOf(const std::string& itemId) const;
    /// The code of a row at the current tick.
    std::string codeAt(int row) const;

    /// What the empty list shows; nothing while there are rows.
    std::optional<DisplayText::EmptyState> emptyState() const;

    /// A row's copy: the code on the concealed clipboard, the login's use recorded, the mark
    /// moved to this row. A login that asks for the master password asks first (each time).
    void copy(int row);
    /// The row of the copy mark, if any.
    const std::optional<std::string>& copiedId() const { return copiedId_; }

    /// "Show in Large Type": a fresh request with the row's current code. A login that asks
    /// for the master password asks first; the request then comes once confirmed, and what is
    /// returned here holds no code.
    LargeTypeCode requestLargeType(int row);

signals:
    /// The rows were replaced (another set or order of logins).
    void rowsReplaced();
    void largeTypeRequested(const QString& label, const QString& code);

private:
    void refresh(bool sameTick);
    void followCopiedRow();
    /// Whether the row's code waits for the master password.
    bool withholds(int row) const;
    void copyNow(int row);
    LargeTypeCode largeTypeNow(int row);

    DisplayServices& services_;
    ItemsSource items_;
    UsageRecorder recordUsage_;
    Confirm confirm_;
    QString query_;
    davivived::Instant now_{};
    std::vector<vaultstore::OneTimeCodeEntry> entries_;
    /// Codes of this tick, filled as rows are read.
    mutable std::vector<std::optional<std::string>> codes_;
    /// What the entries were made from (see entriesDigest).
    std::size_t digest_ = 0;
    std::optional<std::string> copiedId_;
    /// The copied row's code at the last tick it was shown.
    std::optional<std::string> copiedCode_;
};

}  // namespace corvanta
