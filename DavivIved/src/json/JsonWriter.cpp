/*
 * Turns a boost::json tree, a JSONValue or a Document into JSON text, either compact or indented
 * two spaces per level, with object keys sorted when asked. Each public write builds one Writer,
 * feeds it the root at depth 0 and takes its string. All three inputs share the same private
 * helpers. A list or object raises the indent at its opening bracket only when it has elements.
 * Each element is preceded by a comma and a newline, and the closing bracket lowers the indent and
 * starts its own line. Nesting at or beyond maxNestingDepth and non-finite doubles throw
 * EncodingError.
 */
#include "davivived/json/JsonWriter.hpp"

#include "json/JsonEscaping.hpp"

#include "davivived/text/Utf8.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace davivived::json {
namespace {

class Writer {
public:
    explicit Writer(const WriteOptions& options) : options_(options) {}

    std::string take() { return std::move(out_); }

    // Here depth counts the containers around the value; only arrays and objects check it, so a
    // scalar is written at any depth.
    void value(const boost::json::value& value, std::size_t depth) {
        switch (value.kind()) {
            case boost::json::kind::null:
                out_ += "null";
                return;
            case boost::json::kind::bool_:
                out_ += value.get_bool() ? "true" : "false";
                return;
            case boost::json::kind::int64:
                integer(value.get_int64());
                return;
            case boost::json::kind::uint64:
                integer(value.get_uint64());
                return;
            case boost::json::kind::double_:
                floating(value.get_double());
                return;
            case boost::json::kind::string: {
                const auto& text = value.get_string();
                string(std::string_view(text.data(), text.size()));
                return;
            }
            case boost::json::kind::array: {
                const auto& array = value.get_array();
                enter(depth);
                openList('[', array.empty());
                bool first = true;
                for (const auto& element : array) {
                    separator(first);
                    this->value(element, depth + 1);
                }
                closeList(']', array.empty());
                return;
            }
            case boost::json::kind::object: {
                const auto& object = value.get_object();
                enter(depth);
                // Members are gathered as key views with value pointers, so sorting reorders the
                // pairs and never the object, and both tree forms can share writeMembers.
                std::vector<std::pair<std::string_view, const boost::json::value*>> members;
                members.reserve(object.size());
                for (const auto& member : object) {
                    members.emplace_back(std::string_view(member.key().data(), member.key().size()), &member.value());
                }
                writeMembers(members, depth,
                             [this](const boost::json::value* v, std::size_t d) { this->value(*v, d); });
                return;
            }
        }
    }

    // The cases are tried in this order; a value that matches none of them is written as null.
    void value(const JSONValue& value, std::size_t depth) {
        if (const auto boolean = value.boolCase()) {
            out_ += *boolean ? "true" : "false";
        } else if (const auto number = value.intCase()) {
            integer(*number);
        } else if (const auto floatingNumber = value.doubleCase()) {
            floating(*floatingNumber);
        } else if (const auto* text = value.stringValue()) {
            string(*text);
        } else if (const auto* array = value.arrayValue()) {
            enter(depth);
            openList('[', array->empty());
            bool first = true;
            for (const auto& element : *array) {
                separator(first);
                this->value(element, depth + 1);
            }
            closeList(']', array->empty());
        } else if (const auto* members = value.objectValue()) {
            document(*members, depth);
        } else {
            out_ += "null";
        }
    }

    // A Document is written as an object, with the same depth check and key sorting as an object
    // inside a JSONValue.
    void document(const Document& document, std::size_t depth) {
        enter(depth);
        std::vector<std::pair<std::string_view, const JSONValue*>> members;
        members.reserve(document.size());
        for (const auto& [key, member] : document) members.emplace_back(key, &member);
        writeMembers(members, depth, [this](const JSONValue* v, std::size_t d) { this->value(*v, d); });
    }

private:
    void enter(std::size_t depth) const {
        // The trees this library builds are bounded; a foreign tree might not be.
        if (depth >= maxNestingDepth)
            throw EncodingError("JSON nested deeper than " + std::to_string(maxNestingDepth) + " levels");
    }

    // Sorting compares keys byte by byte through string_view's operator<. Pretty printed, {"a":1}
    // comes out as "{", then a newline, two spaces and "a" : 1, then a newline and "}".
    template <typename Member, typename WriteValue>
    void writeMembers(std::vector<std::pair<std::string_view, Member>>& members, std::size_t depth,
                      WriteValue&& writeValue) {
        if (options_.sortedKeys) {
            std::sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        }
        openList('{', members.empty());
        bool first = true;
        for (const auto& [key, member] : members) {
            separator(first);
            string(key);
            out_ += options_.prettyPrinted ? " : " : ":";
            writeValue(member, depth + 1);
        }
        closeList('}', members.empty());
    }

    // An empty container takes no indent step here and no newline in closeList, so it stays [] or
    // {} even when pretty printed.
    void openList(char open, bool empty) {
        out_ += open;
        if (!empty) ++indent_;
    }

    void closeList(char close, bool empty) {
        if (!empty) {
            --indent_;
            newline();
        }
        out_ += close;
    }

    // The comma goes before the newline, so every element, the first included, begins its own line
    // at the current indent.
    void separator(bool& first) {
        if (!first) out_ += ',';
        first = false;
        newline();
    }

    void newline() {
        if (!options_.prettyPrinted) return;
        out_ += '\n';
        out_.append(indent_ * 2, ' ');
    }

    // Twenty-four characters hold any 64-bit integer (at most twenty digits and a sign), so
    // to_chars cannot run short and its result code is not checked.
    template <typename Integer>
    void integer(Integer number) {
        std::array<char, 24> buffer{};
        const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), number);
        out_.append(buffer.data(), result.ptr);
    }

    // to_chars with no format gives the shortest text that reads back as the same double: 3.0
    // becomes "3", to which ".0" is then added, while 1e20 becomes "1e+20" and is left as it is.
    void floating(double number) {
        if (!std::isfinite(number)) throw EncodingError("cannot write a NaN or infinite number as JSON");
        std::array<char, 32> buffer{};
        const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), number);
        if (result.ec != std::errc()) throw EncodingError("cannot format a number");
        const std::string_view text(buffer.data(), static_cast<std::size_t>(result.ptr - buffer.data()));
        out_ += text;
        // Keep the number a floating-point number when it is read back.
        if (text.find_first_of(".eE") == std::string_view::npos) out_ += ".0";
    }

    // The quotes and escapes come from appendQuotedText, which hands the text back in parts that
    // are appended in order; slashes are escaped only when escapeSlashes is set.
    void string(std::string_view text) {
        appendQuotedText(text, options_.escapeSlashes, [this](std::string_view part) { out_.append(part); });
    }

    // A reference: the options must outlive the Writer, which each write below keeps by using the
    // Writer only within the call.
    const WriteOptions& options_;
    std::string out_;
    // The number of non-empty containers now open; newline writes two spaces for each.
    std::size_t indent_ = 0;
};

}  // namespace

std::string write(const boost::json::value& value, const WriteOptions& options) {
    Writer writer(options);
    writer.value(value, 0);
    return writer.take();
}

std::string write(const JSONValue& value, const WriteOptions& options) {
    Writer writer(options);
    writer.value(value, 0);
    return writer.take();
}

// The Document is written as the root object at depth 0, so its members sit at depth 1.
std::string write(const Document& document, const WriteOptions& options) {
    Writer writer(options);
    writer.document(document, 0);
    return writer.take();
}

}  // namespace davivived::json
