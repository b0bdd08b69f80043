#pragma once

#include <cstring>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace UI {

class View;

namespace detail {
    // Every proxy in the order first used; applies the matching ones to a new view.
    struct AppearanceRegistry {
        static void add(std::function<void(View&)> applyIfKind, std::function<void()> reset);
        static void apply(View&);
        static void resetAll();
    };
}

// The appearance proxy of a view class: settings recorded here are applied to every view of the class (or a
// subclass) created afterwards; the view's own settings made later override them. Views already made keep
// what they had.
//
//   UI::Appearance<UI::NavigationBar>::proxy().set(&UI::NavigationBar::setTintColor, CG::Color::rgb255(255, 37, 80));
template <class T> class Appearance {
public:
    static Appearance& proxy()
    {
        static Appearance* instance = [] {
            auto* made = new Appearance;
            detail::AppearanceRegistry::add(
                [made](View& view) {
                    if (auto* typed = dynamic_cast<T*>(&view))
                        made->apply(*typed);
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
        for (auto& setting : m_settings) {
            if (setting.first == key) {
                setting.second = std::move(apply);
                return *this;
            }
        }
        m_settings.emplace_back(std::move(key), std::move(apply));
        return *this;
    }

    void apply(T& view) const
    {
        for (auto& setting : m_settings)
            setting.second(view);
    }
    bool empty() const { return m_settings.empty(); }

private:
    Appearance() = default;
    std::vector<std::pair<std::string, std::function<void(T&)>>> m_settings;
};

// Forgets every proxy setting (tests).
inline void resetAppearanceProxies() { detail::AppearanceRegistry::resetAll(); }

} // namespace UI
