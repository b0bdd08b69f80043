// The properties, connections and item lists that storyboards and nibs may set, per kind of object.
#include "NibLoading.h"

#include <UI/BarButtonItem.h>
#include <UI/Control.h>
#include <UI/GestureRecognizer.h>
#include <UI/View.h>

#include <CG/Image.h>
#include <NS/Log.h>

#include <charconv>

namespace UI::nib {

namespace {

    [[noreturn]] void bad(const std::string& why) { throw std::invalid_argument(why); }

    bool toBool(const Json& value)
    {
        if (!value.is_boolean())
            bad("expected true or false");
        return value.get<bool>();
    }
    double toNumber(const Json& value)
    {
        if (!value.is_number())
            bad("expected a number");
        return value.get<double>();
    }
    int toInt(const Json& value)
    {
        if (!value.is_number_integer())
            bad("expected a whole number");
        return value.get<int>();
    }
    std::string toString(const Json& value)
    {
        if (!value.is_string())
            bad("expected a string");
        return value.get<std::string>();
    }
    std::optional<std::string> toOptionalString(const Json& value)
    {
        if (value.is_null())
            return std::nullopt;
        return toString(value);
    }

    template <class E> E toEnum(const Json& value, std::initializer_list<std::pair<const char*, E>> names)
    {
        auto name = toString(value);
        for (auto& [known, result] : names) {
            if (name == known)
                return result;
        }
        bad("unknown value \"" + name + "\"");
    }

    double hexByte(std::string_view text)
    {
        unsigned value = 0;
        auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
        if (error != std::errc() || end != text.data() + text.size())
            bad("bad colour digits \"" + std::string(text) + "\"");
        return value / 255.0;
    }

    // "#rrggbb", "#rrggbbaa", a name ("white", "clear", ...), {"white": w, "alpha": a} or
    // {"red": r, "green": g, "blue": b, "alpha": a} with components 0…255.
    CG::Color toColor(const Json& value)
    {
        if (value.is_string()) {
            auto text = value.get<std::string>();
            if (!text.empty() && text[0] == '#') {
                if (text.size() != 7 && text.size() != 9)
                    bad("a colour is #rrggbb or #rrggbbaa");
                std::string_view digits(text);
                double alpha = text.size() == 9 ? hexByte(digits.substr(7, 2)) : 1.0;
                return CG::Color::rgba(hexByte(digits.substr(1, 2)), hexByte(digits.substr(3, 2)), hexByte(digits.substr(5, 2)), alpha);
            }
            return toEnum<CG::Color>(value,
                { { "clear", CG::Color::clearColor() }, { "white", CG::Color::whiteColor() }, { "black", CG::Color::blackColor() },
                    { "gray", CG::Color::grayColor() }, { "lightGray", CG::Color::lightGrayColor() },
                    { "darkGray", CG::Color::darkGrayColor() }, { "red", CG::Color::redColor() } });
        }
        if (value.is_object()) {
            double alpha = value.contains("alpha") ? toNumber(value.at("alpha")) : 1.0;
            if (value.contains("white"))
                return CG::Color::white(toNumber(value.at("white")), alpha);
            if (value.contains("red") && value.contains("green") && value.contains("blue"))
                return CG::Color::rgba(toNumber(value.at("red")) / 255, toNumber(value.at("green")) / 255, toNumber(value.at("blue")) / 255, alpha);
        }
        bad("expected a colour");
    }
    std::optional<CG::Color> toOptionalColor(const Json& value)
    {
        if (value.is_null())
            return std::nullopt;
        return toColor(value);
    }

    // An image of the bundle by name; a missing one is left out with a console line, as the phone does.
    CG::ImagePtr toImage(const Json& value)
    {
        if (value.is_null())
            return nullptr;
        auto name = toString(value);
        auto image = CG::Image::imageNamed(name);
        if (!image)
            NS::NSLog("Could not load the \"" + name + "\" image referenced from a nib in the bundle");
        return image;
    }

    CG::Size toSize(const Json& value)
    {
        if (!value.is_array() || value.size() != 2)
            bad("expected [width, height]");
        return { toNumber(value[0]), toNumber(value[1]) };
    }

    unsigned toAutoresizing(const Json& value)
    {
        if (!value.is_array())
            bad("expected a list of flexible edges and sizes");
        unsigned mask = AutoresizingMask::None;
        for (auto& name : value) {
            mask |= toEnum<unsigned>(name,
                { { "flexibleLeftMargin", AutoresizingMask::FlexibleLeftMargin }, { "flexibleWidth", AutoresizingMask::FlexibleWidth },
                    { "flexibleRightMargin", AutoresizingMask::FlexibleRightMargin }, { "flexibleTopMargin", AutoresizingMask::FlexibleTopMargin },
                    { "flexibleHeight", AutoresizingMask::FlexibleHeight }, { "flexibleBottomMargin", AutoresizingMask::FlexibleBottomMargin } });
        }
        return mask;
    }

    ContentMode toContentMode(const Json& value)
    {
        return toEnum<ContentMode>(value,
            { { "scaleToFill", ContentMode::ScaleToFill }, { "scaleAspectFit", ContentMode::ScaleAspectFit },
                { "scaleAspectFill", ContentMode::ScaleAspectFill }, { "redraw", ContentMode::Redraw }, { "center", ContentMode::Center },
                { "top", ContentMode::Top }, { "bottom", ContentMode::Bottom }, { "left", ContentMode::Left }, { "right", ContentMode::Right },
                { "topLeft", ContentMode::TopLeft }, { "topRight", ContentMode::TopRight }, { "bottomLeft", ContentMode::BottomLeft },
                { "bottomRight", ContentMode::BottomRight } });
    }

    struct Setter {
        std::function<bool(const NS::Object&)> accepts;
        std::function<void(NS::Object&, const Json&)> apply;
    };

    class Table {
    public:
        template <class T> void add(const std::string& name, std::function<void(T&, const Json&)> apply)
        {
            m_setters.emplace(name,
                Setter { [](const NS::Object& object) { return dynamic_cast<const T*>(&object) != nullptr; },
                    [apply = std::move(apply)](NS::Object& object, const Json& value) { apply(dynamic_cast<T&>(object), value); } });
        }
        bool apply(NS::Object& object, const std::string& name, const Json& value) const
        {
            auto [first, last] = m_setters.equal_range(name);
            for (auto it = first; it != last; ++it) {
                if (it->second.accepts(object)) {
                    it->second.apply(object, value);
                    return true;
                }
            }
            return false;
        }

    private:
        std::multimap<std::string, Setter> m_setters;
    };

    void addViewProperties(Table& t)
    {
        t.add<View>("backgroundColor", [](View& v, const Json& j) { v.setBackgroundColor(toOptionalColor(j)); });
        t.add<View>("tintColor", [](View& v, const Json& j) { v.setTintColor(toOptionalColor(j)); });
        t.add<View>("hidden", [](View& v, const Json& j) { v.setHidden(toBool(j)); });
        t.add<View>("alpha", [](View& v, const Json& j) { v.setAlpha(toNumber(j)); });
        t.add<View>("tag", [](View& v, const Json& j) { v.setTag(toInt(j)); });
        t.add<View>("clipsToBounds", [](View& v, const Json& j) { v.setClipsToBounds(toBool(j)); });
        t.add<View>("opaque", [](View& v, const Json& j) { v.setOpaque(toBool(j)); });
        t.add<View>("userInteractionEnabled", [](View& v, const Json& j) { v.setUserInteractionEnabled(toBool(j)); });
        t.add<View>("contentMode", [](View& v, const Json& j) { v.setContentMode(toContentMode(j)); });
        t.add<View>("autoresizingMask", [](View& v, const Json& j) { v.setAutoresizingMask(toAutoresizing(j)); });
        t.add<View>("accessibilityIdentifier", [](View& v, const Json& j) { v.setAccessibilityIdentifier(toString(j)); });
        // The view's layer.
        t.add<View>("cornerRadius", [](View& v, const Json& j) { v.layer()->setCornerRadius(toNumber(j)); });
        t.add<View>("masksToBounds", [](View& v, const Json& j) { v.layer()->setMasksToBounds(toBool(j)); });
        t.add<View>("borderWidth", [](View& v, const Json& j) { v.layer()->setBorderWidth(toNumber(j)); });
        t.add<View>("borderColor", [](View& v, const Json& j) { v.layer()->setBorderColor(toColor(j)); });
        t.add<View>("shadowColor", [](View& v, const Json& j) { v.layer()->setShadowColor(toOptionalColor(j)); });
        t.add<View>("shadowOpacity", [](View& v, const Json& j) { v.layer()->setShadowOpacity(toNumber(j)); });
        t.add<View>("shadowOffset", [](View& v, const Json& j) { v.layer()->setShadowOffset(toSize(j)); });
        t.add<View>("shadowRadius", [](View& v, const Json& j) { v.layer()->setShadowRadius(toNumber(j)); });

        t.add<Control>("enabled", [](Control& c, const Json& j) { c.setEnabled(toBool(j)); });
        t.add<Control>("selected", [](Control& c, const Json& j) { c.setSelected(toBool(j)); });
        t.add<Control>("highlighted", [](Control& c, const Json& j) { c.setHighlighted(toBool(j)); });
    }

    void addObjectProperties(Table& t)
    {
        t.add<LayoutConstraint>("constant", [](LayoutConstraint& c, const Json& j) { c.setConstant(toNumber(j)); });
        t.add<LayoutConstraint>("multiplier", [](LayoutConstraint& c, const Json& j) { c.setMultiplier(toNumber(j)); });
        t.add<LayoutConstraint>("priority", [](LayoutConstraint& c, const Json& j) { c.setPriority(static_cast<float>(toNumber(j))); });
        t.add<LayoutConstraint>("active", [](LayoutConstraint& c, const Json& j) { c.setActive(toBool(j)); });
        t.add<LayoutConstraint>("identifier", [](LayoutConstraint& c, const Json& j) { c.setIdentifier(toString(j)); });

        t.add<GestureRecognizer>("enabled", [](GestureRecognizer& g, const Json& j) { g.setEnabled(toBool(j)); });
        t.add<GestureRecognizer>("cancelsTouchesInView", [](GestureRecognizer& g, const Json& j) { g.setCancelsTouchesInView(toBool(j)); });
        t.add<TapGestureRecognizer>("numberOfTapsRequired", [](TapGestureRecognizer& g, const Json& j) { g.setNumberOfTapsRequired(toInt(j)); });
        t.add<TapGestureRecognizer>("numberOfTouchesRequired", [](TapGestureRecognizer& g, const Json& j) { g.setNumberOfTouchesRequired(toInt(j)); });

        t.add<BarButtonItem>("title", [](BarButtonItem& i, const Json& j) { i.setTitle(toOptionalString(j)); });
        t.add<BarButtonItem>("image", [](BarButtonItem& i, const Json& j) { i.setImage(toImage(j)); });
        t.add<BarButtonItem>("style", [](BarButtonItem& i, const Json& j) {
            i.setStyle(toEnum<BarButtonItemStyle>(j, { { "plain", BarButtonItemStyle::Plain }, { "bordered", BarButtonItemStyle::Bordered }, { "done", BarButtonItemStyle::Done } }));
        });
        t.add<BarButtonItem>("enabled", [](BarButtonItem& i, const Json& j) { i.setEnabled(toBool(j)); });
        t.add<BarButtonItem>("tintColor", [](BarButtonItem& i, const Json& j) { i.setTintColor(toOptionalColor(j)); });
        t.add<BarButtonItem>("tag", [](BarButtonItem& i, const Json& j) { i.setTag(toInt(j)); });
        t.add<BarButtonItem>("width", [](BarButtonItem& i, const Json& j) { i.setWidth(toNumber(j)); });
        t.add<BarButtonItem>("accessibilityIdentifier", [](BarButtonItem& i, const Json& j) { i.setAccessibilityIdentifier(toString(j)); });

        t.add<NavigationItem>("title", [](NavigationItem& i, const Json& j) { i.setTitle(toOptionalString(j)); });
        t.add<NavigationItem>("hidesBackButton", [](NavigationItem& i, const Json& j) { i.setHidesBackButton(toBool(j)); });
    }

    const Table& table()
    {
        static const Table table = [] {
            Table t;
            addViewProperties(t);
            addObjectProperties(t);
            return t;
        }();
        return table;
    }

    template <class T> std::shared_ptr<T> itemAs(const std::shared_ptr<NS::Object>& object) { return std::dynamic_pointer_cast<T>(object); }

    template <class T> std::optional<std::vector<std::shared_ptr<T>>> itemsAs(const std::vector<std::shared_ptr<NS::Object>>& objects)
    {
        std::vector<std::shared_ptr<T>> items;
        for (auto& object : objects) {
            auto item = itemAs<T>(object);
            if (!item)
                return std::nullopt;
            items.push_back(std::move(item));
        }
        return items;
    }

} // namespace

bool applyProperty(NS::Object& object, const std::string& name, const Json& value) { return table().apply(object, name, value); }

bool applyReference(NS::Object& object, const std::string& name, const std::shared_ptr<NS::Object>& target)
{
    if (auto* recognizer = dynamic_cast<GestureRecognizer*>(&object); recognizer && name == "delegate")
        return recognizer->setDelegateObject(target);
    return false;
}

bool applyItems(NS::Object& object, const std::string& role, const std::vector<std::shared_ptr<NS::Object>>& objects)
{
    if (auto* navigationItem = dynamic_cast<NavigationItem*>(&object)) {
        auto items = itemsAs<BarButtonItem>(objects);
        if (!items)
            return false;
        if (role == "leftBarButtonItems" || role == "leftBarButtonItem")
            navigationItem->setLeftBarButtonItems(*items);
        else if (role == "rightBarButtonItems" || role == "rightBarButtonItem")
            navigationItem->setRightBarButtonItems(*items);
        else if (role == "backBarButtonItem")
            navigationItem->setBackBarButtonItem(items->front());
        else
            return false;
        return true;
    }
    return false;
}

View& subviewContainer(View& view) { return view; }

unsigned controlEventsNamed(const std::string& name)
{
    static const std::map<std::string, unsigned, std::less<>> events {
        { "touchDown", ControlEvents::TouchDown },
        { "touchUpInside", ControlEvents::TouchUpInside },
        { "touchUpOutside", ControlEvents::TouchUpOutside },
        { "touchCancel", ControlEvents::TouchCancel },
        { "valueChanged", ControlEvents::ValueChanged },
        { "editingDidBegin", ControlEvents::EditingDidBegin },
        { "editingChanged", ControlEvents::EditingChanged },
        { "editingDidEnd", ControlEvents::EditingDidEnd },
        { "editingDidEndOnExit", ControlEvents::EditingDidEndOnExit },
    };
    auto it = events.find(name);
    return it == events.end() ? 0 : it->second;
}

} // namespace UI::nib
