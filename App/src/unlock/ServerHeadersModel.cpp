/*
 * Holds the editable header rows for one server address and reads and writes them through an
 * optional store. load replaces the rows with the stored ones, setters change one row by index,
 * problem and canSave check the rows, and save writes them back. Store failures become message_
 * sentences rather than escaping to the caller, and every index-taking call ignores an index past
 * the end.
 */
#include "corvanta/unlock/ServerHeadersModel.hpp"

#include <exception>
#include <utility>

namespace corvanta {

using vaultstore::ServerHeaderError;
using vaultstore::ServerHeaderStore;

ServerHeadersModel::ServerHeadersModel(vaultstore::ServerHeaderSource store, std::string serverURL)
    : store_(std::move(store)), serverURL_(std::move(serverURL)) {}

std::string ServerHeadersModel::serverKey() const {
    return ServerHeaderStore::serverKey(serverURL_);
}

void ServerHeadersModel::load() {
    rows_.clear();
    message_.reset();
    // Without a store the list stays empty with no message, and canSave returns false.
    if (!store_) return;
    try {
        rows_ = store_->rows(serverURL_);
    } catch (const ServerHeaderError& error) {
        // The rows were cleared above, so a failed read leaves none.
        message_ = "The headers could not be read from the keyring (code " + std::to_string(error.status()) + ").";
    }
}

std::size_t ServerHeadersModel::addRow() {
    rows_.push_back({});
    // The new row's index, for the caller to build its widgets.
    return rows_.size() - 1;
}

void ServerHeadersModel::removeRow(std::size_t index) {
    if (index < rows_.size()) rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(index));
}

void ServerHeadersModel::setName(std::size_t index, std::string name) {
    if (index < rows_.size()) rows_[index].name = std::move(name);
}

void ServerHeadersModel::setValue(std::size_t index, std::string_view value) {
    if (index < rows_.size()) rows_[index].value = davivived::SecureString(value);
}

std::optional<std::string> ServerHeadersModel::problem(std::size_t index) const {
    if (index >= rows_.size()) return std::nullopt;
    // A name is compared with the names of the good rows above it, so that only the later
    // of two equal names is marked.
    std::vector<std::string> above;
    for (std::size_t i = 0; i < index; ++i) {
        if (!rows_[i].name.empty()) above.push_back(rows_[i].name);
    }
    const auto& row = rows_[index];
    if (const auto found = ServerHeaderStore::problem(row.name, row.value, above)) {
        return ServerHeaderStore::sentence(*found, row.name);
    }
    return std::nullopt;
}

bool ServerHeadersModel::canSave() const {
    if (!store_) return false;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        // One problem in any row blocks saving.
        if (problem(i)) return false;
    }
    return true;
}

bool ServerHeadersModel::save() {
    // Cleared first so an earlier failure does not linger after a success.
    message_.reset();
    if (!canSave()) {
        message_ = "Correct the marked rows before saving.";
        return false;
    }
    try {
        // The keyring error is caught before the general one so its status code reaches the
        // message.
        store_->save(serverURL_, rows_);
        return true;
    } catch (const ServerHeaderError& error) {
        message_ = "The headers could not be saved in the keyring (code " + std::to_string(error.status()) + ").";
    } catch (const std::exception&) {
        message_ = "The header names could not be saved in the settings.";
    }
    return false;
}

}  // namespace corvanta
