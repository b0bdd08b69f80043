#include <UI/Appearance.h>

#include <UI/View.h>

namespace UI::detail {

namespace {
    struct Entry {
        std::function<void(View&)> applyIfKind;
        std::function<void()> reset;
    };
    std::vector<Entry>& entries()
    {
        static std::vector<Entry> list;
        return list;
    }
}

void AppearanceRegistry::add(std::function<void(View&)> applyIfKind, std::function<void()> reset)
{
    entries().push_back({ std::move(applyIfKind), std::move(reset) });
}

void AppearanceRegistry::apply(View& view)
{
    for (auto& entry : entries())
        entry.applyIfKind(view);
}

void AppearanceRegistry::resetAll()
{
    for (auto& entry : entries())
        entry.reset();
}

} // namespace UI::detail
