#pragma once
// Reading and writing the model's optional texts whatever text type holds them (plain or
// wiped): values are read as views and written by copying the bytes, so a secret never
// passes through an unwiped temporary.

#include <optional>
#include <string_view>

namespace vaultstore::items {

/// The stored text, or the empty text when it is absent.
template <typename Text>
std::string_view textOf(const std::optional<Text>& stored) noexcept {
    return stored ? std::string_view(*stored) : std::string_view();
}

/// The value when it is present and not empty, else nothing.
template <typename Text>
std::optional<std::string_view> nonEmpty(const std::optional<Text>& stored) noexcept {
    if (!stored || stored->empty()) return std::nullopt;
    return std::string_view(*stored);
}

/// Sets the optional text to `value`, or clears it when `value` is empty.
template <typename Text>
void assignOrClear(std::optional<Text>& target, std::string_view value) {
    if (value.empty()) {
        target.reset();
    } else {
        target.emplace(value.data(), value.size());
    }
}

}  // namespace vaultstore::items
