#pragma once
// Memory for parsed requests: requests carry master passwords, so every block a parsed
// request used is wiped before it is given back.

#include <boost/json/memory_resource.hpp>

namespace krvhost {

class WipingMemoryResource final : public boost::json::memory_resource {
private:
    void* do_allocate(std::size_t bytes, std::size_t alignment) override;
    void do_deallocate(void* pointer, std::size_t bytes, std::size_t alignment) override;
    bool do_is_equal(const boost::json::memory_resource& other) const noexcept override { return this == &other; }
};

}  // namespace krvhost
