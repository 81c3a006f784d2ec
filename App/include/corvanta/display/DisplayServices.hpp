#pragma once
// What the item displays need from the application around them: the concealed clipboard,
// the once-a-second ticker of the live codes, and the way a website is opened. The
// application builds one set and hands it to every display; tests build their own with a
// fake clipboard, a manual ticker and a recording opener.

#include <functional>
#include <string>

namespace corvanta {

class ClipboardHelper;
class Ticker;

struct DisplayServices {
    ClipboardHelper& clipboard;
    Ticker& ticker;
    /// Opens an http or https address in the web browser.
    std::function<void(const std::string& url)> openUrl;
};

}  // namespace corvanta
