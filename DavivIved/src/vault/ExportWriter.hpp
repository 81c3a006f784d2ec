#pragma once
// The writer of the plain export, and the writing of a Document with it. Internal to the
// library.
//
// The plain export holds every secret of the vault in the clear, so it is written
// straight into a wiping buffer: no intermediate tree and no growing std::string
// leaves copies behind in freed memory. The layout is that of json::write with
// pretty printing (two-space indentation, "key" : value), and the members of each
// record are written in ascending key order, which the writer checks.

#include "davivived/core/Bytes.hpp"
#include "davivived/vault/ExportDocument.hpp"
#include "json/JsonEscaping.hpp"

#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace davivived::VaultExporter {

class ExportWriter {
public:
    explicit ExportWriter(std::size_t capacityHint) { out_.reserve(capacityHint); }

    SecureBytes take() { return std::move(out_); }

    void beginObject() { open('{'); }
    void endObject() { close('}'); }
    void beginArray() { open('['); }
    void endArray() { close(']'); }

    // Starts a member of the current object. Keys must come in ascending order.
    void key(std::string_view name) {
        Frame& frame = frames_.back();
        if (!frame.lastKey.empty() && !(frame.lastKey < name)) {
            throw std::logic_error("export keys out of order: " + std::string(name));
        }
        frame.lastKey = name;
        element();
        text(name);
        append(" : ");
    }
    // Starts an element of the current list.
    void element() {
        Frame& frame = frames_.back();
        if (frame.count++ > 0)
            append(",");
        else
            ++indent_;
        newline();
    }

    // "/" is deliberately written as it is in this form.
    void text(std::string_view value) {
        json::appendQuotedText(value, false, [this](std::string_view part) { append(part); });
    }

    void integer(std::int64_t value) {
        std::array<char, 24> buffer{};
        const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
        append(std::string_view(buffer.data(), static_cast<std::size_t>(result.ptr - buffer.data())));
    }

    void boolean(bool value) { append(value ? "true" : "false"); }

    // Members that are absent are left out entirely.
    template <typename Text>
    void member(std::string_view name, const std::optional<Text>& value) {
        if (!value) return;
        key(name);
        text(*value);
    }
    void member(std::string_view name, const std::optional<std::int64_t>& value) {
        if (!value) return;
        key(name);
        integer(*value);
    }
    void member(std::string_view name, std::string_view value) {
        key(name);
        text(value);
    }

private:
    struct Frame {
        std::size_t count = 0;
        std::string_view lastKey;  // keys are the literals below
    };

    void open(char bracket) {
        append(std::string_view(&bracket, 1));
        frames_.push_back(Frame{});
    }
    void close(char bracket) {
        if (frames_.back().count > 0) {
            --indent_;
            newline();
        }
        frames_.pop_back();
        append(std::string_view(&bracket, 1));
    }
    void newline() {
        out_.push_back('\n');
        out_.insert(out_.end(), indent_ * 2, ' ');
    }
    void append(std::string_view bytes) { out_.insert(out_.end(), bytes.begin(), bytes.end()); }

    SecureBytes out_;
    std::vector<Frame> frames_;
    std::size_t indent_ = 0;
};

/// The plain export of the document, into a buffer first reserved for `capacityHint` bytes.
SecureBytes writeDocument(const Document& document, std::size_t capacityHint);

}  // namespace davivived::VaultExporter
