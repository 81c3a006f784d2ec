#pragma once
// The host's clipboard lives in a small detached process of its own (the program
// krvhost-clipboard, started by KRVHost, the only part of the host that loads Qt's graphical
// libraries), because the browser ends the host as soon as it closes the port,
// and a value copied from the vault must still be cleared 60 seconds later. The owner
// first asks the display (platform::DisplayProbe, bounded), then reads the value from a
// pipe on its standard input, takes the clipboard, reports on its
// standard output whether that worked ("1" or "0"), serves the value and clears it after
// 60 seconds unless the clipboard changed meanwhile, then exits. It leaves as soon as
// another program takes the clipboard.

#include <span>
#include <string_view>

namespace krvhost {

class ClipboardOwner {
public:
    /// The owner's program, which KRVHost finds as DetachedClipboardCopier::ownerProgramFor() says.
    static constexpr std::string_view programName = "krvhost-clipboard";
    /// The private switch the owner's program expects, with nothing else on its command line.
    static constexpr std::string_view modeSwitch = "--corvanta-clipboard-owner";
    /// The largest value accepted (a request frame is at most 1 MiB).
    static constexpr std::size_t maxValueLength = std::size_t{1} << 20;

    /// True for exactly the program path and the switch, with standard input a pipe.
    static bool isSelected(std::span<const char* const> arguments);

    /// Runs the clipboard mode; returns the exit status (0 after serving, 1 when the value
    /// could not be taken). Writes nothing but the one status byte.
    static int run(int argc, char** argv);
};

}  // namespace krvhost
