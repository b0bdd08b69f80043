#pragma once

#include <functional>
#include <optional>
#include <string>

namespace UI {

// The clipboard text fields and text views copy to and paste from. It keeps its text in the process until a host
// hands it the desktop's clipboard (the desktop window does), so tests and headless runs copy and paste alike.
class Pasteboard {
public:
    static Pasteboard& generalPasteboard();

    // The text on the clipboard; nothing when it holds none.
    std::optional<std::string> string() const;
    void setString(const std::string& text);

    // Where the text is kept: `read` and `write` stand for the process's own store (nothing restores it).
    struct Store {
        std::function<std::optional<std::string>()> read;
        std::function<void(const std::string&)> write;
    };
    void setStore(Store store);
    // Back to the process's own store, emptied.
    void reset();

private:
    Pasteboard() = default;
    Store m_store;
    std::optional<std::string> m_kept;
};

} // namespace UI
