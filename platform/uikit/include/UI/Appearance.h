#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace UI {

class View;

namespace detail {
    // Every proxy in the order first used; applies the matching ones to a view. Each recorded setting carries
    // the number of its recording (counting up across all proxies), so a view can take only the settings
    // recorded after the ones it already has.
    struct AppearanceRegistry {
        static void add(std::function<void(View&, std::uint64_t)> applyIfKind, std::function<void()> reset);
        // Applies the settings recorded after `since` (0: all of them).
        static void apply(View&, std::uint64_t since = 0);
        static void resetAll();
        // The number of the latest recording (0: none yet).
        static std::uint64_t latest();
        // Numbers a new recording.
        static std::uint64_t record();
    };
}

// The appearance proxy of a view class: settings recorded here reach every view of the class (or a subclass).
// A view takes the settings recorded by the time it is made, and, when it first enters a window, those recorded
// since; the view's own settings made in between stay unless a setting of the same property was recorded after
// them. A view already in a window keeps what it has.
//
//   UI::Appearance<UI::NavigationBar>::proxy().set(&UI::NavigationBar::setTintColor, CG::Color::rgb255(255, 37, 80));
template <class T> class Appearance {
public:
    static Appearance& proxy()
    {
        static Appearance* instance = [] {
            auto* made = new Appearance;
            detail::AppearanceRegistry::add(
                [made](View& view, std::uint64_t since) {
                    if (made->m_settings.empty())
                        return;
                    if (auto* typed = dynamic_cast<T*>(&view))
                        made->apply(*typed, since);
                },
                [made] { made->m_settings.clear(); });
            return made;
        }();
        return *instance;
    }

    // Records `(view.*setter)(values...)`. Setting the same setter again replaces the earlier values.
    template <class C, class R, class... Params, class... Values>
    Appearance& set(R (C::*setter)(Params...), Values&&... values)
    {
        static_assert(std::is_base_of_v<C, T>, "setter of another class");
        std::string key(reinterpret_cast<const char*>(&setter), sizeof(setter));
        std::function<void(T&)> apply = [setter, ... captured = std::forward<Values>(values)](
                                            T& view) { (static_cast<C&>(view).*setter)(captured...); };
        auto recorded = detail::AppearanceRegistry::record();
        for (auto& setting : m_settings) {
            if (setting.key == key) {
                setting.apply = std::move(apply);
                setting.recorded = recorded;
                return *this;
            }
        }
        m_settings.push_back({ std::move(key), std::move(apply), recorded });
        return *this;
    }

    // Applies the settings recorded after `since` (0: all of them).
    void apply(T& view, std::uint64_t since = 0) const
    {
        for (auto& setting : m_settings) {
            if (setting.recorded > since)
                setting.apply(view);
        }
    }
    bool empty() const { return m_settings.empty(); }

private:
    struct Setting {
        std::string key;
        std::function<void(T&)> apply;
        std::uint64_t recorded;
    };
    Appearance() = default;
    std::vector<Setting> m_settings;
};

// Forgets every proxy setting (tests).
inline void resetAppearanceProxies() { detail::AppearanceRegistry::resetAll(); }

} // namespace UI
