// krvhost-clipboard: the browser host's clipboard owner, a program of its own so that the
// host itself never loads the graphical libraries. KRVHost starts it beside itself for each
// "copy" request (see clipboard/ClipboardOwner.hpp); started any other way it does nothing.

#include "clipboard/ClipboardOwner.hpp"

#include <cstddef>
#include <span>

int main(int argc, char** argv) {
    const std::span<const char* const> arguments(argv, static_cast<std::size_t>(argc));
    if (!krvhost::ClipboardOwner::isSelected(arguments)) return 2;
    return krvhost::ClipboardOwner::run(argc, argv);
}
