// krvhost-clipboard: the browser host's clipboard owner, a program of its own so that the
// host itself never loads the graphical libraries. KRVHost starts it for each "copy" request
// (see clipboard/ClipboardOwner.hpp), from PREFIX/libexec/corvanta when installed; started
// any other way it does nothing, but answer "--version" as every program does.

#include "clipboard/ClipboardOwner.hpp"

#include "platform/program/VersionOption.hpp"

#include <cstddef>
#include <span>

int main(int argc, char** argv) {
    if (const auto status = platform::VersionOption::answer(argc, argv, "krvhost-clipboard")) return *status;
    const std::span<const char* const> arguments(argv, static_cast<std::size_t>(argc));
    if (!krvhost::ClipboardOwner::isSelected(arguments)) return 2;
    return krvhost::ClipboardOwner::run(argc, argv);
}
