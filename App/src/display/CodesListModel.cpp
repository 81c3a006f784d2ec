/*
 * Lists the one-time codes of the vault's logins that match a query. Entries come from
 * OneTimeCodeList::entries over the items_ callable, and each row's code is worked out on first
 * read and cached in codes_ until the next refresh. tick moves now_ on and refresh decides, from a
 * digest of the logins and a comparison of row ids, whether dataChanged is enough or the model
 * must reset. copiedId_ and copiedCode_ follow the row copied last, dropping its mark once its
 * code rolls over. Rows whose login asks for the master password go through confirm_ first.
 */
#include "corvanta/display/CodesListModel.hpp"

#include "corvanta/display/ClipboardHelper.hpp"
#include "corvanta/display/CopyButton.hpp"
#include "corvanta/display/LargeTypeView.hpp"
#include "corvanta/display/Ticker.hpp"
#include "davivived/auth/Totp.hpp"
#include "davivived/core/Bytes.hpp"

#include <QPointer>

#include <utility>

namespace corvanta {

namespace {

// Only ids are compared, in order; the same ids lets refresh update the rows in place instead of
// resetting the model.
bool sameRows(const std::vector<vaultstore::OneTimeCodeEntry>& a, const std::vector<vaultstore::OneTimeCodeEntry>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].id != b[i].id) return false;
    }
    return true;
}

// A digest of everything the entries are made from (each login's id, name, user name,
// websites and seed, in vault order): equal digests mean the same entries, so a tick only
// has to work out the codes again.
std::size_t entriesDigest(const std::vector<davivived::VaultItem>& items) {
    // Each piece is folded into the running digest in turn, so the same pieces in another order
    // give a different digest.
    std::size_t digest = items.size();
    const std::hash<std::string_view> hash;
    auto mix = [&digest, &hash](std::string_view text) {
        digest ^= hash(text) + 0x9e3779b97f4a7c15ULL + (digest << 6) + (digest >> 2);
    };
    for (const auto& item : items) {
        const davivived::VaultItem::Login* login = item.login();
        if (login == nullptr) {
            // Other items still mix in a marker, so where they sit among the logins changes the
            // digest.
            mix("-");
            continue;
        }
        mix(item.id);
        mix(item.name);
        // An absent user name or seed mixes in a fixed marker, and each login ends with another,
        // so a field moving from one login to the next changes the digest.
        mix(login->username ? std::string_view(*login->username) : std::string_view("\x01"));
        mix(login->totpSeed ? std::string_view(*login->totpSeed) : std::string_view("\x01"));
        for (const auto& uri : login->uris) mix(uri);
        // The reprompt flag is part of the digest, so turning it on or off rebuilds the entries.
        mix(item.reprompt ? "\x03" : "\x04");
        mix("\x02");
    }
    return digest;
}

}  // namespace

CodesListModel::CodesListModel(DisplayServices& services, ItemsSource items, UsageRecorder recordUsage, QObject* parent)
    : QAbstractListModel(parent),
      services_(services),
      items_(std::move(items)),
      recordUsage_(std::move(recordUsage)),
      now_(services.ticker.now()) {
    const std::vector<davivived::VaultItem>& initial = items_();
    digest_ = entriesDigest(initial);
    entries_ = vaultstore::OneTimeCodeList::entries(initial, query_.toStdString());
    // One empty cache slot per entry; codes are filled in only when a row is read.
    codes_.assign(entries_.size(), std::nullopt);
}

int CodesListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(entries_.size());
}

std::string CodesListModel::codeAt(int row) const {
    if (row < 0 || static_cast<std::size_t>(row) >= entries_.size()) return {};
    auto& cached = codes_[static_cast<std::size_t>(row)];
    // The code is computed for now_, the instant of the last tick, so every read within a tick
    // agrees.
    if (!cached) cached = davivived::Totp::code(entries_[static_cast<std::size_t>(row)].config, now_);
    return *cached;
}

QVariant CodesListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const auto& entry = entries_[static_cast<std::size_t>(index.row())];
    // Such a row shows bullets instead of digits: a six-digit code gives six bullets, grouped as
    // the code itself would be. Its accessible text is the name alone, and roles not listed here
    // fall through to the switch below.
    if (entry.reprompt) {
        // The code of a login that asks for the master password is never shown here.
        switch (role) {
            case CodeRole:
                return QString();
            case GroupedCodeRole:
                return DisplayText::groupedCode(std::string(static_cast<std::size_t>(entry.config.digits()), '*'))
                    .replace(QLatin1Char('*'), QChar(0x2022));
            case Qt::AccessibleTextRole:
                return qText(entry.name);
            default:
                break;
        }
    }
    switch (role) {
        case Qt::DisplayRole:
        case NameRole:
            return qText(entry.name);
        case IdRole:
            return qText(entry.id);
        case UsernameRole:
            return entry.username ? qText(*entry.username) : QString();
        case CodeRole:
            return qText(codeAt(index.row()));
        case GroupedCodeRole:
            return DisplayText::groupedCode(codeAt(index.row()));
        case RemainingRole:
            // Seconds left are counted from now_, not the wall clock, so the ring and the expiring
            // flag change together at each tick.
            return QVariant::fromValue<qlonglong>(davivived::Totp::secondsRemaining(entry.config, now_));
        case PeriodRole:
            return QVariant::fromValue<qlonglong>(entry.config.period());
        case ExpiringRole:
            return DisplayText::codeIsExpiring(davivived::Totp::secondsRemaining(entry.config, now_));
        case CopiedRole:
            return copiedId_ == entry.id;
        case Qt::AccessibleTextRole:
            return DisplayText::codesListAccessibleLabel(entry.name, codeAt(index.row()),
                                                         davivived::Totp::secondsRemaining(entry.config, now_));
        default:
            return {};
    }
}

QHash<int, QByteArray> CodesListModel::roleNames() const {
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(IdRole, "id");
    names.insert(NameRole, "name");
    names.insert(UsernameRole, "username");
    names.insert(CodeRole, "code");
    names.insert(GroupedCodeRole, "groupedCode");
    names.insert(RemainingRole, "remaining");
    names.insert(PeriodRole, "period");
    names.insert(ExpiringRole, "expiring");
    names.insert(CopiedRole, "copied");
    return names;
}

void CodesListModel::setQuery(const QString& query) {
    // An unchanged query does no work.
    if (query == query_) return;
    query_ = query;
    // With sameTick the digest shortcut is skipped, so the entries are rebuilt for the new query,
    // and the copied mark is not checked since no time has passed.
    refresh(/*sameTick=*/true);
}

void CodesListModel::tick(davivived::Instant now) {
    now_ = now;
    refresh(/*sameTick=*/false);
}

void CodesListModel::refresh(bool sameTick) {
    for (auto& code : codes_) {
        // The old codes are wiped before being dropped on every path below, so none stays in
        // memory after a refresh.
        if (code) davivived::secureWipe(code->data(), code->size());
    }
    const std::vector<davivived::VaultItem>& items = items_();
    const std::size_t digest = entriesDigest(items);
    // Example: a tick with unchanged logins keeps entries_ and only empties the cache, so each
    // code is worked out again at the new now_.
    if (!sameTick && digest == digest_) {
        // The same logins as at the last tick: only the codes and seconds move on.
        codes_.assign(entries_.size(), std::nullopt);
        if (!entries_.empty()) emit dataChanged(index(0), index(rowCount() - 1));
        followCopiedRow();
        return;
    }
    digest_ = digest;
    std::vector<vaultstore::OneTimeCodeEntry> entries =
        vaultstore::OneTimeCodeList::entries(items, query_.toStdString());
    // With the same ids in the same order the rows are updated in place, which keeps the
    // selection; otherwise the model resets and rowsReplaced lets the view put the selection back.
    if (sameRows(entries, entries_)) {
        entries_ = std::move(entries);
        codes_.assign(entries_.size(), std::nullopt);
        if (!entries_.empty()) emit dataChanged(index(0), index(rowCount() - 1));
    } else {
        beginResetModel();
        entries_ = std::move(entries);
        codes_.assign(entries_.size(), std::nullopt);
        endResetModel();
        emit rowsReplaced();
    }
    // Only a tick can roll a code over, so the copied mark is checked only after one.
    if (!sameTick) followCopiedRow();
}

void CodesListModel::followCopiedRow() {
    if (!copiedId_) return;
    const int row = rowOf(*copiedId_);
    if (row < 0) {
        // Not shown: when it comes back, that is its first showing, not a change.
        copiedCode_.reset();
        return;
    }
    const std::string code = codeAt(row);
    // When copiedCode_ is empty, as after the row came back, the current code becomes the one the
    // mark refers to.
    if (copiedCode_ && *copiedCode_ != code) {
        // The code the mark referred to has rolled over.
        copiedId_.reset();
        copiedCode_.reset();
        emit dataChanged(index(row), index(row), {CopiedRole});
        return;
    }
    copiedCode_ = code;
}

int CodesListModel::rowOf(const std::string& itemId) const {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i].id == itemId) return static_cast<int>(i);
    }
    return -1;
}

std::optional<DisplayText::EmptyState> CodesListModel::emptyState() const {
    if (!entries_.empty()) return std::nullopt;
    return DisplayText::codesEmptyState(query_);
}

bool CodesListModel::withholds(int row) const {
    return row >= 0 && row < rowCount() && entries_[static_cast<std::size_t>(row)].reprompt;
}

void CodesListModel::copy(int row) {
    if (!withholds(row)) {
        copyNow(row);
        return;
    }
    // Without a confirm_ callback a withheld row cannot be copied at all.
    if (!confirm_) return;
    const std::string id = entries_[static_cast<std::size_t>(row)].id;
    const QPointer<CodesListModel> self(this);
    // The row is looked up again once confirmed: the list may have changed meanwhile.
    confirm_(id, [self, id] {
        // If the row has gone by then, rowOf gives -1 and copyNow ignores it.
        if (self) self->copyNow(self->rowOf(id));
    });
}

void CodesListModel::copyNow(int row) {
    if (row < 0 || row >= rowCount()) return;
    const std::string id = entries_[static_cast<std::size_t>(row)].id;
    const std::string code = codeAt(row);
    // The usage is recorded through the callback that copyToClipboard is given.
    copyToClipboard(services_, code, [this, &id] {
        if (recordUsage_) recordUsage_(id);
    });
    // The previous row is looked up before copiedId_ changes so that its mark can be cleared.
    const int previous = copiedId_ ? rowOf(*copiedId_) : -1;
    copiedId_ = id;
    copiedCode_ = code;
    if (previous >= 0) emit dataChanged(index(previous), index(previous), {CopiedRole});
    emit dataChanged(index(row), index(row), {CopiedRole});
}

CodesListModel::LargeTypeCode CodesListModel::requestLargeType(int row) {
    if (!withholds(row)) return largeTypeNow(row);
    if (confirm_) {
        const std::string id = entries_[static_cast<std::size_t>(row)].id;
        const QPointer<CodesListModel> self(this);
        confirm_(id, [self, id] {
            // Nothing is shown if the row has gone by the time the password is confirmed.
            if (self && self->rowOf(id) >= 0) self->largeTypeNow(self->rowOf(id));
        });
    }
    // A withheld row returns at once with a fresh id and no code; a confirmed code arrives later
    // through largeTypeRequested.
    return LargeTypeCode{QUuid::createUuid(), {}};
}

CodesListModel::LargeTypeCode CodesListModel::largeTypeNow(int row) {
    LargeTypeCode request{QUuid::createUuid(), codeAt(row)};
    // The view answers this signal by opening the large-type window.
    emit largeTypeRequested(tr("One-time code"), qText(request.code));
    return request;
}

}  // namespace corvanta
