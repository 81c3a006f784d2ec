#pragma once
// The headers a person sets for a vault server: a client version a server insists on, an
// access proxy's credentials. The rows belong to the server address, not to an account, so a
// log-out leaves them. Their names live in the settings (the setting "serverHeaders": for each
// server, its names in order); their values, which may be credentials, in the Secret Service,
// one item per server, read without the device owner's check (a login needs them before there
// is anything to unlock). A value is never written to a file, never logged and never put in an
// error.
//
// Every program that talks to a server (the login, sync and writes of the application, the
// editor's password prompt, the AutoFill driver's writes) builds its client with headers():
// the server's rows, sent on every request after the client's own.
//
// Safe to use from any thread: every call reads the settings file and the key store afresh.

#include "vaultstore/storage/KeyStore.hpp"

#include "davivived/core/Bytes.hpp"
#include "davivived/net/UrlSession.hpp"

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vaultstore {

/// One row: a header's name and its value (a secret).
struct ServerHeader {
    std::string name;
    davivived::SecureString value;
};

/// What is wrong with a row; each has its sentence.
enum class ServerHeaderProblem {
    /// A value without a name.
    noName,
    /// A name that is not an HTTP token (letters, digits and ! # $ % & ' * + - . ^ _ ` | ~).
    nameNotToken,
    /// A name the client sets itself ("Authorization", "Content-Type", "Host", ...).
    nameSetByClient,
    /// A name that a row above already has (names compared without regard to case).
    duplicateName,
    /// A name without a value.
    noValue,
    /// A line break, a NUL or another control character in the value.
    valueNotOneLine,
    /// A character outside printable ASCII (a typographic quote pasted with it, say).
    valueNotAscii,
    /// A space or tab at either end, which servers would drop.
    valueSpacesAround,
    /// More than kMaxValueLength bytes.
    valueTooLong,
};

/// Reading or saving a server's values failed in the Secret Service.
class ServerHeaderError : public std::exception {
public:
    explicit ServerHeaderError(std::int32_t status);
    /// The key store's status code (KeyStoreError.hpp).
    std::int32_t status() const noexcept { return status_; }
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::int32_t status_;
    std::string message_;
};

class ServerHeaderStore {
public:
    /// The key store holding the values of one Secret Service account.
    using ValueStores = std::function<std::shared_ptr<KeyStore>(const std::string& account)>;

    static constexpr const char* kSettingsKey = "serverHeaders";
    static constexpr std::size_t kMaxValueLength = 8192;

    /// Names in the INI file `settingsFile`, or, when it is empty, in the application's own
    /// settings (as SettingsStore() reads them); values in the stores `values` gives.
    ServerHeaderStore(std::string settingsFile, ValueStores values);

    /// Over the Secret Service items the programs share (no device owner's check).
    static std::shared_ptr<const ServerHeaderStore> live(std::string settingsFile = {});

    /// The address the rows are filed under: the server URL with its scheme and host in lower
    /// case and no "/" at the end of its path, so that the address typed at the login and the
    /// one the cache keeps find the same rows.
    static std::string serverKey(std::string_view serverURL);
    /// The Secret Service account of a server's values.
    static std::string valueAccount(std::string_view serverURL);

    /// What is wrong with a row, given the names of the rows above it; nothing for a good
    /// row. A row whose name and value are both empty is not checked (saving drops it).
    static std::optional<ServerHeaderProblem> problem(std::string_view name, std::string_view value,
                                                      const std::vector<std::string>& namesAbove);
    /// The sentence shown beside a row with that problem.
    static std::string sentence(ServerHeaderProblem problem, std::string_view name);

    /// The server's names, in order, without reading any value.
    std::vector<std::string> names(std::string_view serverURL) const;
    /// The server's rows with their values, for the editor; a name whose value is missing
    /// comes with an empty one. Throws ServerHeaderError when the values cannot be read.
    std::vector<ServerHeader> rows(std::string_view serverURL) const;
    /// Replaces the server's rows (none: forgets them); empty rows are dropped. A row with a
    /// problem is refused with std::invalid_argument and nothing is changed. The values go
    /// first, then the names. Throws ServerHeaderError when the values cannot be stored.
    void save(std::string_view serverURL, const std::vector<ServerHeader>& rows) const;
    /// The headers to send to this server: every named row that has a value, in order. A
    /// server without names costs no Secret Service read. Throws ServerHeaderError when the
    /// values cannot be read.
    std::vector<davivived::HttpHeader> headers(std::string_view serverURL) const;

private:
    void writeNames(const std::string& key, const std::vector<std::string>& names) const;

    std::string settingsFile_;
    ValueStores values_;
};

/// Where a program finds a server's headers; none = no headers.
using ServerHeaderSource = std::shared_ptr<const ServerHeaderStore>;

/// The headers of `serverURL` from `source`, or none without a source.
std::vector<davivived::HttpHeader> serverHeadersFor(const ServerHeaderSource& source, std::string_view serverURL);

}  // namespace vaultstore
