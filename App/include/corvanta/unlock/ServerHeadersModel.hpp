#pragma once
// The decisions of the "Server Headers" editor, without pixels: the rows of one server address
// (each a name and a value), added, changed and removed; the sentence each wrong row gets;
// whether Save may go ahead; and saving, with a sentence when it fails. The values are secrets:
// they stay in wiped memory here and are never put into a message.

#include "vaultstore/settings/ServerHeaderStore.hpp"

#include "davivived/core/Bytes.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta {

class ServerHeadersModel {
public:
    /// `serverURL`: the address as the login screen accepts it (normalizedServerURL).
    ServerHeadersModel(vaultstore::ServerHeaderSource store, std::string serverURL);

    /// The address the rows belong to, as they are filed.
    std::string serverKey() const;

    /// Reads the server's rows; a failure leaves none and sets message().
    void load();

    const std::vector<vaultstore::ServerHeader>& rows() const noexcept { return rows_; }
    /// Adds an empty row at the end; returns its index.
    std::size_t addRow();
    void removeRow(std::size_t index);
    void setName(std::size_t index, std::string name);
    void setValue(std::size_t index, std::string_view value);

    /// The sentence beside row `index`, or nothing when the row is good (or empty).
    std::optional<std::string> problem(std::size_t index) const;
    /// True when no row has a problem (empty rows are dropped when saving).
    bool canSave() const;

    /// Saves every row that is not empty, replacing the server's rows. False, with message()
    /// set, when a row is wrong or the keyring or the settings refused.
    bool save();

    /// The editor's own sentence (a failed read or save); nothing when all is well.
    const std::optional<std::string>& message() const noexcept { return message_; }

private:
    vaultstore::ServerHeaderSource store_;
    std::string serverURL_;
    std::vector<vaultstore::ServerHeader> rows_;
    std::optional<std::string> message_;
};

}  // namespace corvanta
