/*
 * A single process-wide pasteboard. Text goes through the installed store's read and write
 * callbacks when they are set, and otherwise to a value kept in the object. reset drops the store
 * and the kept value alike.
 */
#include <UI/Pasteboard.h>

#include <NS/RunLoop.h>

namespace UI {

Pasteboard& Pasteboard::generalPasteboard()
{
    static Pasteboard pasteboard;
    return pasteboard;
}

std::optional<std::string> Pasteboard::string() const
{
    NS::assertMainThread("Pasteboard::string");
    if (m_store.read)
        return m_store.read();
    return m_kept;
}

void Pasteboard::setString(const std::string& text)
{
    NS::assertMainThread("Pasteboard::setString");
    if (m_store.write)
        m_store.write(text);
    else
        m_kept = text;
}

void Pasteboard::setStore(Store store) { m_store = std::move(store); }

void Pasteboard::reset()
{
    m_store = {};
    m_kept.reset();
}

} // namespace UI
