#pragma once
// A decrypted folder: the server's folder id (its identity) and its decrypted name.

#include <cstddef>
#include <functional>
#include <string>

namespace davivived {

struct Folder {
    std::string id;
    std::string name;

    /// Both id and name equal (texts as canonically equivalent Unicode).
    friend bool operator==(const Folder& a, const Folder& b);
};

}  // namespace davivived

template <>
struct std::hash<davivived::Folder> {
    std::size_t operator()(const davivived::Folder& folder) const;
};
