#pragma once
// The host's copier: hands the value to a detached clipboard owner (the program
// krvhost-clipboard, see ClipboardOwner) through a pipe, never through the command line or
// the environment, and reports whether the owner took the clipboard.

#include <chrono>
#include <filesystem>
#include <string_view>

namespace krvhost {

class DetachedClipboardCopier {
public:
    /// `program`: the clipboard owner's program (see ownerProgramFor()).
    explicit DetachedClipboardCopier(std::filesystem::path program,
                                     std::chrono::milliseconds answerTimeout = std::chrono::seconds(10))
        : program_(std::move(program)), answerTimeout_(answerTimeout) {}

    /// True when the value reached the clipboard; false when no owner could take it (no
    /// display, no clipboard, the owner did not answer in time).
    bool copy(std::string_view value) const;

    /// The clipboard owner's program for the host at `hostExecutable`: krvhost-clipboard in
    /// the installed layout's folder of private programs (PREFIX/libexec/corvanta for the
    /// host in PREFIX/bin) when it is there, else the one beside the host (the build folder).
    static std::filesystem::path ownerProgramFor(const std::filesystem::path& hostExecutable);

private:
    std::filesystem::path program_;
    std::chrono::milliseconds answerTimeout_;
};

}  // namespace krvhost
