/*
 * Keeps custom HTTP headers per server. The header names sit in one settings entry, a JSON object
 * keyed by the normalised server URL, while the values are packed together as one secret under a
 * key-store account per server. `save` validates the rows with `problem`, stores the values first
 * and the names after; `rows` reads the names and then looks each value up in the secret.
 * `headers` turns the rows into what requests send, and `sentence` phrases each validation problem
 * for the user.
 */
#include "vaultstore/settings/ServerHeaderStore.hpp"

#include "vaultstore/storage/KeyStoreError.hpp"
#include "vaultstore/storage/SecretServiceKeyStore.hpp"
#include "vaultstore/storage/SharedContainer.hpp"

#include "davivived/net/VaultApiClient.hpp"
#include "davivived/text/UnicodeText.hpp"

#include <fmt/format.h>
#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QString>

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <utility>

namespace vaultstore {
namespace {

// Lowers ASCII letters only, whatever the locale, unlike `std::tolower`.
char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string asciiLowercased(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), asciiLower);
    return out;
}

// An empty file name selects the platform's native user settings; any other name opens that path
// as an INI file.
std::unique_ptr<QSettings> openSettings(const std::string& file) {
    if (file.empty()) {
        return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Corvanta"),
                                           QStringLiteral("Corvanta"));
    }
    return std::make_unique<QSettings>(QString::fromStdString(file), QSettings::IniFormat);
}

// The setting holds one JSON object: each server's key to the array of its names.
QJsonObject storedServers(const QSettings& settings) {
    // A missing, unreadable or non-object entry reads as no servers.
    const QJsonDocument document =
        QJsonDocument::fromJson(settings.value(QLatin1String(ServerHeaderStore::kSettingsKey)).toString().toUtf8());
    return document.isObject() ? document.object() : QJsonObject();
}

// A server's values as one secret: "name:value" rows joined by line breaks. Names are tokens
// (no ":") and values are one line, so the text splits back without doubt.
davivived::SecureBytes packedValues(const std::vector<ServerHeader>& rows) {
    // Rows {A, 1} and {B, x:y} pack to "A:1\nB:x:y".
    davivived::SecureString packed;
    for (const auto& row : rows) {
        if (!packed.empty()) packed += '\n';
        packed += row.name;
        packed += ':';
        packed += row.value;
    }
    return davivived::toSecureBytes(davivived::asBytes(packed));
}

// Scans line by line for the first line whose text before its first colon equals `name`; the rest
// of that line is the value, so values may themselves contain colons.
std::optional<std::string_view> valueIn(std::string_view packed, std::string_view name) {
    while (!packed.empty()) {
        // With no line break left, `find` returns npos, and `min` makes the rest of the text the
        // last line.
        const std::size_t end = std::min(packed.find('\n'), packed.size());
        const std::string_view line = packed.substr(0, end);
        // `min` keeps the last line, which has no break after it, from removing past the end.
        packed.remove_prefix(std::min(end + 1, packed.size()));
        const std::size_t colon = line.find(':');
        if (colon != std::string_view::npos && line.substr(0, colon) == name) return line.substr(colon + 1);
    }
    return std::nullopt;
}

bool isEmptyRow(const ServerHeader& row) {
    return row.name.empty() && row.value.empty();
}

}  // namespace

ServerHeaderError::ServerHeaderError(std::int32_t status)
    : status_(status), message_(fmt::format("the server headers could not be read or stored (code {})", status)) {}

ServerHeaderStore::ServerHeaderStore(std::string settingsFile, ValueStores values)
    : settingsFile_(std::move(settingsFile)), values_(std::move(values)) {}

std::shared_ptr<const ServerHeaderStore> ServerHeaderStore::live(std::string settingsFile) {
    return std::make_shared<const ServerHeaderStore>(std::move(settingsFile), [](const std::string& account) {
        return std::make_shared<SecretServiceKeyStore>(std::string(SharedContainer::keychainService),
                                                       std::string(SharedContainer::keychainAccessGroup),
                                                       /*requireBiometry=*/false, account,
                                                       /*useDataProtectionKeychain=*/true, nullptr);
    });
}

std::string ServerHeaderStore::serverKey(std::string_view serverURL) {
    auto parsed = boost::urls::parse_uri(serverURL);
    if (!parsed) return std::string(serverURL);
    boost::urls::url url(*parsed);
    url.set_scheme(asciiLowercased(url.scheme()));
    url.set_encoded_host(asciiLowercased(url.encoded_host()));
    std::string path(url.encoded_path());
    while (!path.empty() && path.back() == '/') path.pop_back();
    url.set_encoded_path(path);
    return std::string(url.buffer());
}

std::string ServerHeaderStore::valueAccount(std::string_view serverURL) {
    return "serverHeaders " + serverKey(serverURL);
}

// Runs the checks in a fixed order and returns the first that fails, so a row with a bad name is
// never judged on its value. A row with both fields empty is not a problem.
std::optional<ServerHeaderProblem> ServerHeaderStore::problem(std::string_view name, std::string_view value,
                                                              const std::vector<std::string>& namesAbove) {
    if (name.empty() && value.empty()) return std::nullopt;
    if (name.empty()) return ServerHeaderProblem::noName;
    if (!davivived::isHeaderToken(name)) return ServerHeaderProblem::nameNotToken;
    if (davivived::VaultApiClient::setsHeaderItself(name)) return ServerHeaderProblem::nameSetByClient;
    // Names are compared ignoring ASCII case, so "X-Key" below "x-key" counts as a duplicate.
    if (std::any_of(namesAbove.begin(), namesAbove.end(),
                    [&](const std::string& above) { return davivived::text::equalsIgnoringAsciiCase(above, name); }))
        return ServerHeaderProblem::duplicateName;
    if (value.empty()) return ServerHeaderProblem::noValue;
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        // Rejects control characters other than tab, and the DEL character.
        if ((byte < 0x20 && c != '\t') || byte == 0x7F) return ServerHeaderProblem::valueNotOneLine;
    }
    if (std::any_of(value.begin(), value.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
        return ServerHeaderProblem::valueNotAscii;
    const auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
    // `value` is non-empty here, since the empty case returned above, so `front` and `back` are
    // safe.
    if (isBlank(value.front()) || isBlank(value.back())) return ServerHeaderProblem::valueSpacesAround;
    if (value.size() > kMaxValueLength) return ServerHeaderProblem::valueTooLong;
    return std::nullopt;
}

std::string ServerHeaderStore::sentence(ServerHeaderProblem problem, std::string_view name) {
    switch (problem) {
        case ServerHeaderProblem::noName:
            return "Enter the header's name.";
        case ServerHeaderProblem::nameNotToken:
            return "A name can hold only letters, digits and ! # $ % & ' * + - . ^ _ ` | ~ (no spaces or colons).";
        case ServerHeaderProblem::nameSetByClient:
            return fmt::format("Corvanta sets {} itself; it cannot be set here.", name);
        case ServerHeaderProblem::duplicateName:
            return fmt::format("{} is already set in a row above.", name);
        case ServerHeaderProblem::noValue:
            return "Enter the header's value.";
        case ServerHeaderProblem::valueNotOneLine:
            return "The value must be one line, without line breaks or control characters.";
        case ServerHeaderProblem::valueNotAscii:
            return "The value can hold only plain ASCII letters, digits, punctuation and spaces.";
        case ServerHeaderProblem::valueSpacesAround:
            return "The value cannot begin or end with a space.";
        case ServerHeaderProblem::valueTooLong:
            return fmt::format("The value can be at most {} characters long.", kMaxValueLength);
    }
    // Reached only for a value outside the listed problems.
    return {};
}

// Reads the settings afresh on each call. Names that fail the token check, or that the client sets
// itself, are dropped.
std::vector<std::string> ServerHeaderStore::names(std::string_view serverURL) const {
    const auto settings = openSettings(settingsFile_);
    const QJsonValue stored = storedServers(*settings).value(QString::fromStdString(serverKey(serverURL)));
    std::vector<std::string> names;
    for (const auto& name : stored.toArray()) {
        // Only names that could be sent: a hand-edited file cannot slip in anything else.
        const std::string text = name.toString().toStdString();
        if (davivived::isHeaderToken(text) && !davivived::VaultApiClient::setsHeaderItself(text)) names.push_back(text);
    }
    return names;
}

std::vector<ServerHeader> ServerHeaderStore::rows(std::string_view serverURL) const {
    std::vector<ServerHeader> rows;
    const std::vector<std::string> stored = names(serverURL);
    // Without names the key store is not touched at all.
    if (stored.empty()) return rows;
    std::optional<davivived::SecureBytes> packed;
    try {
        // A missing secret leaves `packed` empty, so every name gets an empty value.
        packed = values_(valueAccount(serverURL))->retrieve();
    } catch (const KeyStoreError& error) {
        throw ServerHeaderError(error.status());
    }
    const std::string_view text = packed ? davivived::asText(*packed) : std::string_view();
    for (const auto& name : stored) {
        const auto value = valueIn(text, name);
        // A name whose value is not found in the secret comes back with an empty value.
        rows.push_back({name, davivived::SecureString(value.value_or(std::string_view()))});
    }
    return rows;
}

// Empty rows are skipped. Any invalid row throws before anything is stored, and each row is
// checked for duplicates against the rows kept above it.
void ServerHeaderStore::save(std::string_view serverURL, const std::vector<ServerHeader>& rows) const {
    std::vector<ServerHeader> kept;
    std::vector<std::string> names;
    for (const auto& row : rows) {
        if (isEmptyRow(row)) continue;
        if (problem(row.name, row.value, names)) throw std::invalid_argument("a server header row is not valid");
        names.push_back(row.name);
        kept.push_back(row);
    }
    try {
        const auto store = values_(valueAccount(serverURL));
        // With no rows left, the secret is removed rather than stored empty.
        if (kept.empty()) {
            store->remove();
        } else {
            store->store(packedValues(kept));
        }
    } catch (const KeyStoreError& error) {
        throw ServerHeaderError(error.status());
    }
    // Names are written after the values, so a key-store failure leaves the stored names
    // unchanged.
    writeNames(serverKey(serverURL), names);
}

// An empty list removes the server's key, and the whole entry is removed once no server is left.
void ServerHeaderStore::writeNames(const std::string& key, const std::vector<std::string>& names) const {
    const auto settings = openSettings(settingsFile_);
    QJsonObject servers = storedServers(*settings);
    if (names.empty()) {
        servers.remove(QString::fromStdString(key));
    } else {
        QJsonArray array;
        for (const auto& name : names) array.append(QString::fromStdString(name));
        servers.insert(QString::fromStdString(key), array);
    }
    if (servers.isEmpty()) {
        settings->remove(QLatin1String(kSettingsKey));
    } else {
        settings->setValue(QLatin1String(kSettingsKey),
                           QString::fromUtf8(QJsonDocument(servers).toJson(QJsonDocument::Compact)));
    }
    // `sync` pushes the change to the settings file, and the status check turns a failed write
    // into an exception.
    settings->sync();
    if (settings->status() != QSettings::NoError) throw std::runtime_error("the settings file could not be written");
}

// Rows with an empty value, such as names with no stored value, are not sent.
std::vector<davivived::HttpHeader> ServerHeaderStore::headers(std::string_view serverURL) const {
    std::vector<davivived::HttpHeader> headers;
    for (auto& row : rows(serverURL)) {
        if (!row.value.empty()) headers.push_back({std::move(row.name), std::move(row.value)});
    }
    return headers;
}

std::vector<davivived::HttpHeader> serverHeadersFor(const ServerHeaderSource& source, std::string_view serverURL) {
    // An empty source means no extra headers.
    if (!source) return {};
    return source->headers(serverURL);
}

}  // namespace vaultstore
