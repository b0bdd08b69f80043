/*
 * Keeps a process-wide list of appearance entries, each a pair of callbacks: one applies its
 * settings to a view, given a stamp, if the view is of its kind; the other resets them. record
 * hands out increasing stamps, and latest reports the last one handed out.
 */
#include <UI/Appearance.h>

#include <UI/View.h>

namespace UI::detail {

namespace {
    struct Entry {
        std::function<void(View&, std::uint64_t)> applyIfKind;
        std::function<void()> reset;
    };
    std::vector<Entry>& entries()
    {
        static std::vector<Entry> list;
        return list;
    }
    std::uint64_t s_latest = 0;
}

void AppearanceRegistry::add(std::function<void(View&, std::uint64_t)> applyIfKind, std::function<void()> reset)
{
    entries().push_back({ std::move(applyIfKind), std::move(reset) });
}

void AppearanceRegistry::apply(View& view, std::uint64_t since)
{
    for (auto& entry : entries())
        entry.applyIfKind(view, since);
}

void AppearanceRegistry::resetAll()
{
    for (auto& entry : entries())
        entry.reset();
}

std::uint64_t AppearanceRegistry::latest() { return s_latest; }

// Because this pre-increments, the first stamp is 1, and latest() stays 0 until record is first
// called.
std::uint64_t AppearanceRegistry::record() { return ++s_latest; }

} // namespace UI::detail
