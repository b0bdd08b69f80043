// The properties, connections and item lists that storyboards and nibs may set, per kind of object.
#include "NibLoading.h"

#include <UI/ActivityIndicatorView.h>
#include <UI/Button.h>
#include <UI/ClassRegistry.h>
#include <UI/CollectionViewController.h>
#include <UI/Control.h>
#include <UI/GestureRecognizer.h>
#include <UI/ImageView.h>
#include <UI/Label.h>
#include <UI/NavigationBar.h>
#include <UI/NavigationItem.h>
#include <UI/SegmentedControl.h>
#include <UI/TableView.h>
#include <UI/TextField.h>
#include <UI/TextView.h>
#include <UI/Toolbar.h>
#include <UI/VisualEffectView.h>

#include <CG/Image.h>
#include <NS/Log.h>

#include <charconv>
#include <mutex>

namespace UI::nib {

namespace {

    // Every conversion in this file reports a bad value by throwing std::invalid_argument, from
    // here or directly. applyProperty promises exactly that to its callers, so none of these
    // helpers returns a fallback value.
    [[noreturn]] void bad(const std::string& why) { throw std::invalid_argument(why); }

    // Only a JSON boolean is accepted. 1, 0 and the string "true" are all rejected rather than
    // coerced.
    bool toBool(const Json& value)
    {
        if (!value.is_boolean())
            bad("expected true or false");
        return value.get<bool>();
    }
    // Integer and floating JSON numbers are both accepted and widened to double, so 3 and 3.0 give
    // the same result.
    double toNumber(const Json& value)
    {
        if (!value.is_number())
            bad("expected a number");
        return value.get<double>();
    }
    // Needs a JSON integer, so 2.0 in the file is rejected even though its value is whole.
    int toInt(const Json& value)
    {
        if (!value.is_number_integer())
            bad("expected a whole number");
        return value.get<int>();
    }
    // No conversion from numbers or booleans is attempted; only a JSON string passes.
    std::string toString(const Json& value)
    {
        if (!value.is_string())
            bad("expected a string");
        return value.get<std::string>();
    }
    // A name is rejected both when layoutAttributeNamed does not know it and when it maps to
    // NotAnAttribute. A file can therefore never set NotAnAttribute explicitly.
    LayoutAttribute toLayoutAttribute(const Json& value)
    {
        auto name = toString(value);
        auto attribute = layoutAttributeNamed(name);
        if (!attribute || *attribute == LayoutAttribute::NotAnAttribute)
            throw std::invalid_argument("unknown attribute \"" + name + "\"");
        return *attribute;
    }

    // JSON null maps to nullopt, so a file can clear a text or title. Any other non-string value
    // still throws through toString.
    std::optional<std::string> toOptionalString(const Json& value)
    {
        if (value.is_null())
            return std::nullopt;
        return toString(value);
    }

    // Scans the pairs in order and returns the first exact, case-sensitive match. An unknown name
    // reaches bad, which never returns, so no return statement follows the loop.
    template <class E> E toEnum(const Json& value, std::initializer_list<std::pair<const char*, E>> names)
    {
        auto name = toString(value);
        for (auto& [known, result] : names) {
            if (name == known)
                return result;
        }
        bad("unknown value \"" + name + "\"");
    }

    // The whole slice must parse as base-16. An empty slice or one with a stray character such as
    // "1g" fails, because `end` stops short. The result is scaled to 0…1: "ff" gives 255/255 = 1.0
    // and "80" gives 128/255 ≈ 0.502.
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
        // A string is either a hex colour, when it starts with '#', or one of the names below. An
        // empty string is neither and fails in toEnum.
        if (value.is_string()) {
            auto text = value.get<std::string>();
            if (!text.empty() && text[0] == '#') {
                // Seven characters is '#' plus three digit pairs; nine adds an alpha pair. Any
                // other length throws before a digit is read.
                if (text.size() != 7 && text.size() != 9)
                    bad("a colour is #rrggbb or #rrggbbaa");
                std::string_view digits(text);
                // The alpha pair sits at offsets 7–8. For example, "#ff000080" gives red 1.0,
                // green 0, blue 0 and alpha ≈ 0.502; without it alpha is 1.0.
                double alpha = text.size() == 9 ? hexByte(digits.substr(7, 2)) : 1.0;
                return CG::Color::rgba(
                    hexByte(digits.substr(1, 2)), hexByte(digits.substr(3, 2)), hexByte(digits.substr(5, 2)), alpha);
            }
            // Only these seven names are recognised; any other word throws "unknown value".
            return toEnum<CG::Color>(value,
                { { "clear", CG::Color::clearColor() }, { "white", CG::Color::whiteColor() },
                    { "black", CG::Color::blackColor() }, { "gray", CG::Color::grayColor() },
                    { "lightGray", CG::Color::lightGrayColor() }, { "darkGray", CG::Color::darkGrayColor() },
                    { "red", CG::Color::redColor() } });
        }
        // In the object form, alpha (and white) is taken as a 0…1 fraction, while red, green and
        // blue are divided by 255. For example, {"red": 255, "green": 128, "blue": 0, "alpha":
        // 0.5} gives (1.0, ≈0.502, 0, 0.5).
        if (value.is_object()) {
            double alpha = value.contains("alpha") ? toNumber(value.at("alpha")) : 1.0;
            // "white" is tested first, so an object carrying both "white" and "red" is read as a
            // grey.
            if (value.contains("white"))
                return CG::Color::white(toNumber(value.at("white")), alpha);
            // All three channels must be present. An object with only some of them falls through
            // to the failure below.
            if (value.contains("red") && value.contains("green") && value.contains("blue"))
                return CG::Color::rgba(toNumber(value.at("red")) / 255, toNumber(value.at("green")) / 255,
                    toNumber(value.at("blue")) / 255, alpha);
        }
        // Reached by numbers, arrays, booleans, null and incomplete objects, which all throw.
        bad("expected a colour");
    }
    // Only the nullable properties use this helper, which lets null reset the colour. toColor
    // alone rejects null.
    std::optional<CG::Color> toOptionalColor(const Json& value)
    {
        if (value.is_null())
            return std::nullopt;
        return toColor(value);
    }

    // An image of the bundle by name; a missing one is left out with a console line, as the phone does.
    CG::ImagePtr toImage(const Json& value)
    {
        // Null explicitly removes the image.
        if (value.is_null())
            return nullptr;
        auto name = toString(value);
        // A name that does not resolve yields a null image plus a log line instead of an
        // exception, so a resource with a missing image still loads.
        auto image = CG::Image::imageNamed(name);
        if (!image)
            NS::NSLog("Could not load the \"" + name + "\" image referenced from a nib in the bundle");
        return image;
    }

    // Exactly two numeric elements; three elements or a string fail. For example, [0, 2] is a
    // width of 0 and a height of 2.
    CG::Size toSize(const Json& value)
    {
        if (!value.is_array() || value.size() != 2)
            bad("expected [width, height]");
        return { toNumber(value[0]), toNumber(value[1]) };
    }

    // The order is top, left, bottom, right, and exactly four numbers are required.
    CG::EdgeInsets toInsets(const Json& value)
    {
        if (!value.is_array() || value.size() != 4)
            bad("expected [top, left, bottom, right]");
        return { toNumber(value[0]), toNumber(value[1]), toNumber(value[2]), toNumber(value[3]) };
    }

    // {"name": "HelveticaNeue-Light", "size": 20}, {"system": 17} or {"boldSystem": 17}.
    CG::Font toFont(const Json& value)
    {
        // The keys are tried in a fixed order: "system", then "boldSystem", then "name" with
        // "size". An object that mixes them uses the first that is present.
        if (!value.is_object())
            bad("expected a font");
        if (value.contains("system"))
            return CG::Font::systemFont(toNumber(value.at("system")));
        if (value.contains("boldSystem"))
            return CG::Font::boldSystemFont(toNumber(value.at("boldSystem")));
        if (!value.contains("name") || !value.contains("size"))
            bad("a font has a name and a size");
        auto name = toString(value.at("name"));
        auto font = CG::Font::fontWithName(name, toNumber(value.at("size")));
        // fontWithName gives an empty optional for a name it cannot find, and that is reported as
        // an unknown font rather than falling back.
        if (!font)
            bad("unknown font \"" + name + "\"");
        return *font;
    }

    // Maps the five alignment names onto CG::TextAlignment; both Label and the text inputs use
    // this map.
    CG::TextAlignment toAlignment(const Json& value)
    {
        return toEnum<CG::TextAlignment>(value,
            { { "left", CG::TextAlignment::Left }, { "center", CG::TextAlignment::Center },
                { "right", CG::TextAlignment::Right }, { "justified", CG::TextAlignment::Justified },
                { "natural", CG::TextAlignment::Natural } });
    }

    // The same return key names serve TextField and TextView.
    ReturnKeyType toReturnKey(const Json& value)
    {
        return toEnum<ReturnKeyType>(value,
            { { "default", ReturnKeyType::Default }, { "go", ReturnKeyType::Go }, { "next", ReturnKeyType::Next },
                { "search", ReturnKeyType::Search }, { "send", ReturnKeyType::Send },
                { "done", ReturnKeyType::Done } });
    }

    // The same keyboard names serve TextField and TextView.
    KeyboardType toKeyboard(const Json& value)
    {
        return toEnum<KeyboardType>(value,
            { { "default", KeyboardType::Default }, { "asciiCapable", KeyboardType::ASCIICapable },
                { "numbersAndPunctuation", KeyboardType::NumbersAndPunctuation }, { "url", KeyboardType::URL },
                { "numberPad", KeyboardType::NumberPad }, { "phonePad", KeyboardType::PhonePad },
                { "emailAddress", KeyboardType::EmailAddress }, { "decimalPad", KeyboardType::DecimalPad } });
    }

    // A value for the normal state, or one per state: {"normal": …, "selected": …, "highlighted": …, "disabled": …}.
    template <class F> void forEachState(const Json& value, F set)
    {
        // A non-object is a single value for ControlState::Normal. An object with "white" or "red"
        // is taken as a colour, not a state map, so {"red": 255, "green": 0, "blue": 0} sets the
        // normal title colour instead of failing on the key "red".
        if (!value.is_object() || value.contains("white") || value.contains("red")) {
            set(value, ControlState::Normal);
            return;
        }
        // Every key must be a state name, or toEnum throws. Wrapping the key in Json lets toEnum
        // read it. ordered_json keeps file order, so {"normal": "Play", "selected": "Pause"} calls
        // `set` for Normal and then for Selected.
        for (auto& [state, stateValue] : value.items()) {
            set(stateValue,
                toEnum<unsigned>(Json(state),
                    { { "normal", ControlState::Normal }, { "selected", ControlState::Selected },
                        { "highlighted", ControlState::Highlighted }, { "disabled", ControlState::Disabled } }));
        }
    }

    // Each name adds one flag through bitwise OR. A repeated name changes nothing, and an empty
    // list gives AutoresizingMask::None, which replaces the whole mask.
    unsigned toAutoresizing(const Json& value)
    {
        if (!value.is_array())
            bad("expected a list of flexible edges and sizes");
        unsigned mask = AutoresizingMask::None;
        for (auto& name : value) {
            mask |= toEnum<unsigned>(name,
                { { "flexibleLeftMargin", AutoresizingMask::FlexibleLeftMargin },
                    { "flexibleWidth", AutoresizingMask::FlexibleWidth },
                    { "flexibleRightMargin", AutoresizingMask::FlexibleRightMargin },
                    { "flexibleTopMargin", AutoresizingMask::FlexibleTopMargin },
                    { "flexibleHeight", AutoresizingMask::FlexibleHeight },
                    { "flexibleBottomMargin", AutoresizingMask::FlexibleBottomMargin } });
        }
        return mask;
    }

    // Thirteen names cover the scaling modes and the nine positions; anything else throws.
    ContentMode toContentMode(const Json& value)
    {
        return toEnum<ContentMode>(value,
            { { "scaleToFill", ContentMode::ScaleToFill }, { "scaleAspectFit", ContentMode::ScaleAspectFit },
                { "scaleAspectFill", ContentMode::ScaleAspectFill }, { "redraw", ContentMode::Redraw },
                { "center", ContentMode::Center }, { "top", ContentMode::Top }, { "bottom", ContentMode::Bottom },
                { "left", ContentMode::Left }, { "right", ContentMode::Right }, { "topLeft", ContentMode::TopLeft },
                { "topRight", ContentMode::TopRight }, { "bottomLeft", ContentMode::BottomLeft },
                { "bottomRight", ContentMode::BottomRight } });
    }

    // A registered property: `accepts` tests the object's dynamic type, and `apply` converts the
    // JSON value and calls the setter.
    struct Setter {
        // Built from a dynamic_cast to the class the property was registered for, so subclasses of
        // that class are accepted too.
        std::function<bool(const NS::Object&)> accepts;
        std::function<void(NS::Object&, const Json&)> apply;
    };

    // Keyed by property name in a multimap, because the same name is registered for unrelated
    // classes. "enabled", "title", "text", "font" and "tintColor" each have several entries.
    class Table {
    public:
        // `apply` uses a reference dynamic_cast, which would throw std::bad_cast on a foreign
        // object. It is only reached through Table::apply after `accepts` has passed for the same
        // object.
        template <class T> void add(const std::string& name, std::function<void(T&, const Json&)> apply)
        {
            m_setters.emplace(name,
                Setter { [](const NS::Object& object) { return dynamic_cast<const T*>(&object) != nullptr; },
                    [apply = std::move(apply)](
                        NS::Object& object, const Json& value) { apply(dynamic_cast<T&>(object), value); } });
        }
        // Walks the setters of `name` in the order they were added, since equal keys of a multimap
        // keep insertion order, and uses the first that accepts the object. A name registered for
        // both a class and its subclass would reach whichever was added first, so the add order in
        // table() matters.
        bool apply(NS::Object& object, const std::string& name, const Json& value) const
        {
            auto [first, last] = m_setters.equal_range(name);
            for (auto it = first; it != last; ++it) {
                if (it->second.accepts(object)) {
                    // A conversion error thrown by the setter propagates from here to
                    // applyProperty's caller.
                    it->second.apply(object, value);
                    return true;
                }
            }
            // False means that no class of the object has this property. A value that is merely
            // bad has already thrown above.
            return false;
        }

    private:
        std::multimap<std::string, Setter> m_setters;
    };

    // Properties of every view and of its layer, followed by those of controls.
    void addViewProperties(Table& t)
    {
        // Accepts null, which clears the background colour.
        t.add<View>("backgroundColor", [](View& v, const Json& j) { v.setBackgroundColor(toOptionalColor(j)); });
        t.add<View>("tintColor", [](View& v, const Json& j) { v.setTintColor(toOptionalColor(j)); });
        t.add<View>("hidden", [](View& v, const Json& j) { v.setHidden(toBool(j)); });
        t.add<View>("alpha", [](View& v, const Json& j) { v.setAlpha(toNumber(j)); });
        // The tag must be a JSON integer, per toInt.
        t.add<View>("tag", [](View& v, const Json& j) { v.setTag(toInt(j)); });
        t.add<View>("clipsToBounds", [](View& v, const Json& j) { v.setClipsToBounds(toBool(j)); });
        t.add<View>("opaque", [](View& v, const Json& j) { v.setOpaque(toBool(j)); });
        t.add<View>("userInteractionEnabled", [](View& v, const Json& j) { v.setUserInteractionEnabled(toBool(j)); });
        t.add<View>("contentMode", [](View& v, const Json& j) { v.setContentMode(toContentMode(j)); });
        // The listed flags replace the whole mask; they are not added to the current one.
        t.add<View>("autoresizingMask", [](View& v, const Json& j) { v.setAutoresizingMask(toAutoresizing(j)); });
        t.add<View>(
            "accessibilityIdentifier", [](View& v, const Json& j) { v.setAccessibilityIdentifier(toString(j)); });
        // The view's layer.
        t.add<View>("cornerRadius", [](View& v, const Json& j) { v.layer()->setCornerRadius(toNumber(j)); });
        // This and the following layer properties go through `layer()`, and they act on the layer
        // object, not on view state.
        t.add<View>("masksToBounds", [](View& v, const Json& j) { v.layer()->setMasksToBounds(toBool(j)); });
        t.add<View>("borderWidth", [](View& v, const Json& j) { v.layer()->setBorderWidth(toNumber(j)); });
        // Unlike shadowColor below, borderColor uses toColor, so null is rejected here.
        t.add<View>("borderColor", [](View& v, const Json& j) { v.layer()->setBorderColor(toColor(j)); });
        t.add<View>("shadowColor", [](View& v, const Json& j) { v.layer()->setShadowColor(toOptionalColor(j)); });
        t.add<View>("shadowOpacity", [](View& v, const Json& j) { v.layer()->setShadowOpacity(toNumber(j)); });
        t.add<View>("shadowOffset", [](View& v, const Json& j) { v.layer()->setShadowOffset(toSize(j)); });
        t.add<View>("shadowRadius", [](View& v, const Json& j) { v.layer()->setShadowRadius(toNumber(j)); });

        // Registered for Control, so any subclass (buttons, text fields, segmented controls) takes
        // these three flags.
        t.add<Control>("enabled", [](Control& c, const Json& j) { c.setEnabled(toBool(j)); });
        t.add<Control>("selected", [](Control& c, const Json& j) { c.setSelected(toBool(j)); });
        t.add<Control>("highlighted", [](Control& c, const Json& j) { c.setHighlighted(toBool(j)); });
    }

    void addObjectProperties(Table& t)
    {
        // Layout constraint values, followed by gesture recognisers, bar button items and
        // navigation items: the objects of a tree that are not views.
        t.add<LayoutConstraint>("constant", [](LayoutConstraint& c, const Json& j) { c.setConstant(toNumber(j)); });
        t.add<LayoutConstraint>("multiplier", [](LayoutConstraint& c, const Json& j) { c.setMultiplier(toNumber(j)); });
        // The JSON number is narrowed to float, matching the type setPriority takes.
        t.add<LayoutConstraint>(
            "priority", [](LayoutConstraint& c, const Json& j) { c.setPriority(static_cast<float>(toNumber(j))); });
        t.add<LayoutConstraint>("active", [](LayoutConstraint& c, const Json& j) { c.setActive(toBool(j)); });
        t.add<LayoutConstraint>("identifier", [](LayoutConstraint& c, const Json& j) { c.setIdentifier(toString(j)); });
        // Both attributes go through toLayoutAttribute, so NotAnAttribute cannot be set from a
        // file.
        t.add<LayoutConstraint>(
            "firstAttribute", [](LayoutConstraint& c, const Json& j) { c.setFirstAttribute(toLayoutAttribute(j)); });
        t.add<LayoutConstraint>(
            "secondAttribute", [](LayoutConstraint& c, const Json& j) { c.setSecondAttribute(toLayoutAttribute(j)); });
        // layoutRelationNamed returns an empty optional for an unknown name. toString is called a
        // second time only to build the message.
        t.add<LayoutConstraint>("relation", [](LayoutConstraint& c, const Json& j) {
            auto relation = layoutRelationNamed(toString(j));
            if (!relation)
                throw std::invalid_argument("unknown relation \"" + toString(j) + "\"");
            c.setRelation(*relation);
        });

        t.add<GestureRecognizer>("enabled", [](GestureRecognizer& g, const Json& j) { g.setEnabled(toBool(j)); });
        t.add<GestureRecognizer>(
            "cancelsTouchesInView", [](GestureRecognizer& g, const Json& j) { g.setCancelsTouchesInView(toBool(j)); });
        // Tap and touch counts must be JSON integers.
        t.add<TapGestureRecognizer>("numberOfTapsRequired",
            [](TapGestureRecognizer& g, const Json& j) { g.setNumberOfTapsRequired(toInt(j)); });
        t.add<TapGestureRecognizer>("numberOfTouchesRequired",
            [](TapGestureRecognizer& g, const Json& j) { g.setNumberOfTouchesRequired(toInt(j)); });

        // Null clears a bar button item's title, just as it does for labels.
        t.add<BarButtonItem>("title", [](BarButtonItem& i, const Json& j) { i.setTitle(toOptionalString(j)); });
        t.add<BarButtonItem>("image", [](BarButtonItem& i, const Json& j) { i.setImage(toImage(j)); });
        // Only three styles are known: plain, bordered and done.
        t.add<BarButtonItem>("style", [](BarButtonItem& i, const Json& j) {
            i.setStyle(toEnum<BarButtonItemStyle>(j,
                { { "plain", BarButtonItemStyle::Plain }, { "bordered", BarButtonItemStyle::Bordered },
                    { "done", BarButtonItemStyle::Done } }));
        });
        t.add<BarButtonItem>("enabled", [](BarButtonItem& i, const Json& j) { i.setEnabled(toBool(j)); });
        t.add<BarButtonItem>("tintColor", [](BarButtonItem& i, const Json& j) { i.setTintColor(toOptionalColor(j)); });
        t.add<BarButtonItem>("tag", [](BarButtonItem& i, const Json& j) { i.setTag(toInt(j)); });
        t.add<BarButtonItem>("width", [](BarButtonItem& i, const Json& j) { i.setWidth(toNumber(j)); });
        t.add<BarButtonItem>("accessibilityIdentifier",
            [](BarButtonItem& i, const Json& j) { i.setAccessibilityIdentifier(toString(j)); });

        // Null clears the title of a navigation item.
        t.add<NavigationItem>("title", [](NavigationItem& i, const Json& j) { i.setTitle(toOptionalString(j)); });
        t.add<NavigationItem>(
            "hidesBackButton", [](NavigationItem& i, const Json& j) { i.setHidesBackButton(toBool(j)); });
    }

    void addControlProperties(Table& t)
    {
        // Properties of labels, buttons, image views, text fields, text views, segmented controls,
        // activity indicators and visual effect views.
        t.add<Label>("text", [](Label& l, const Json& j) { l.setText(toOptionalString(j)); });
        t.add<Label>("textColor", [](Label& l, const Json& j) { l.setTextColor(toColor(j)); });
        t.add<Label>("textAlignment", [](Label& l, const Json& j) { l.setTextAlignment(toAlignment(j)); });
        t.add<Label>("font", [](Label& l, const Json& j) { l.setFont(toFont(j)); });
        t.add<Label>("numberOfLines", [](Label& l, const Json& j) { l.setNumberOfLines(toInt(j)); });
        t.add<Label>(
            "adjustsFontSizeToFitWidth", [](Label& l, const Json& j) { l.setAdjustsFontSizeToFitWidth(toBool(j)); });

        // Either one title for the normal state or a per-state object. "Play" sets only the normal
        // title, while {"normal": "Play", "disabled": null} also clears the disabled one.
        t.add<Button>("title", [](Button& b, const Json& j) {
            forEachState(j, [&](const Json& v, unsigned s) { b.setTitle(toOptionalString(v), s); });
        });
        // A colour object with "red" or "white" counts as a single normal-state colour, as decided
        // in forEachState.
        t.add<Button>("titleColor", [](Button& b, const Json& j) {
            forEachState(j, [&](const Json& v, unsigned s) { b.setTitleColor(toOptionalColor(v), s); });
        });
        t.add<Button>("image", [](Button& b, const Json& j) {
            forEachState(j, [&](const Json& v, unsigned s) { b.setImage(toImage(v), s); });
        });
        t.add<Button>("backgroundImage", [](Button& b, const Json& j) {
            forEachState(j, [&](const Json& v, unsigned s) { b.setBackgroundImage(toImage(v), s); });
        });
        // The font is set on the title label and is not per state.
        t.add<Button>("font", [](Button& b, const Json& j) { b.titleLabel()->setFont(toFont(j)); });

        t.add<ImageView>("image", [](ImageView& v, const Json& j) { v.setImage(toImage(j)); });
        t.add<ImageView>("highlightedImage", [](ImageView& v, const Json& j) { v.setHighlightedImage(toImage(j)); });

        t.add<TextField>("text", [](TextField& f, const Json& j) { f.setText(toOptionalString(j)); });
        t.add<TextField>("placeholder", [](TextField& f, const Json& j) { f.setPlaceholder(toOptionalString(j)); });
        t.add<TextField>("font", [](TextField& f, const Json& j) { f.setFont(toFont(j)); });
        t.add<TextField>("textColor", [](TextField& f, const Json& j) { f.setTextColor(toColor(j)); });
        t.add<TextField>("textAlignment", [](TextField& f, const Json& j) { f.setTextAlignment(toAlignment(j)); });
        // Four border styles are recognised; an unknown one throws.
        t.add<TextField>("borderStyle", [](TextField& f, const Json& j) {
            f.setBorderStyle(toEnum<TextBorderStyle>(j,
                { { "none", TextBorderStyle::None }, { "line", TextBorderStyle::Line },
                    { "bezel", TextBorderStyle::Bezel }, { "roundedRect", TextBorderStyle::RoundedRect } }));
        });
        t.add<TextField>("returnKeyType", [](TextField& f, const Json& j) { f.setReturnKeyType(toReturnKey(j)); });
        t.add<TextField>("keyboardType", [](TextField& f, const Json& j) { f.setKeyboardType(toKeyboard(j)); });
        t.add<TextField>("secureTextEntry", [](TextField& f, const Json& j) { f.setSecureTextEntry(toBool(j)); });
        t.add<TextField>("autocorrectionType", [](TextField& f, const Json& j) {
            f.setAutocorrectionType(toEnum<TextAutocorrectionType>(j,
                { { "default", TextAutocorrectionType::Default }, { "no", TextAutocorrectionType::No },
                    { "yes", TextAutocorrectionType::Yes } }));
        });
        t.add<TextField>("autocapitalizationType", [](TextField& f, const Json& j) {
            f.setAutocapitalizationType(toEnum<TextAutocapitalizationType>(j,
                { { "none", TextAutocapitalizationType::None }, { "words", TextAutocapitalizationType::Words },
                    { "sentences", TextAutocapitalizationType::Sentences },
                    { "allCharacters", TextAutocapitalizationType::AllCharacters } }));
        });

        t.add<TextView>("text", [](TextView& v, const Json& j) { v.setText(toOptionalString(j)); });
        t.add<TextView>("font", [](TextView& v, const Json& j) { v.setFont(toFont(j)); });
        t.add<TextView>("textColor", [](TextView& v, const Json& j) { v.setTextColor(toColor(j)); });
        t.add<TextView>("textAlignment", [](TextView& v, const Json& j) { v.setTextAlignment(toAlignment(j)); });
        t.add<TextView>("editable", [](TextView& v, const Json& j) { v.setEditable(toBool(j)); });
        t.add<TextView>("returnKeyType", [](TextView& v, const Json& j) { v.setReturnKeyType(toReturnKey(j)); });
        t.add<TextView>("keyboardType", [](TextView& v, const Json& j) { v.setKeyboardType(toKeyboard(j)); });

        // Replaces the segments entirely. Each title is inserted at the current count, so ["A",
        // "B"] puts A at 0 and B at 1. A non-string title throws after the earlier titles have
        // already been inserted.
        t.add<SegmentedControl>("segments", [](SegmentedControl& c, const Json& j) {
            if (!j.is_array())
                bad("expected a list of titles");
            // Clearing first means any segments already on the control do not survive a "segments"
            // property.
            c.removeAllSegments();
            for (auto& title : j)
                c.insertSegmentWithTitle(toString(title), c.numberOfSegments());
        });
        // The index must be a JSON integer.
        t.add<SegmentedControl>(
            "selectedSegmentIndex", [](SegmentedControl& c, const Json& j) { c.setSelectedSegmentIndex(toInt(j)); });

        t.add<ActivityIndicatorView>(
            "hidesWhenStopped", [](ActivityIndicatorView& v, const Json& j) { v.setHidesWhenStopped(toBool(j)); });
        t.add<ActivityIndicatorView>(
            "color", [](ActivityIndicatorView& v, const Json& j) { v.setColor(toOptionalColor(j)); });
        t.add<ActivityIndicatorView>("style", [](ActivityIndicatorView& v, const Json& j) {
            v.setStyle(toEnum<ActivityIndicatorViewStyle>(j,
                { { "whiteLarge", ActivityIndicatorViewStyle::WhiteLarge },
                    { "white", ActivityIndicatorViewStyle::White }, { "gray", ActivityIndicatorViewStyle::Gray } }));
        });
        // There is no stored flag: true starts the animation and false stops it at the moment the
        // property is applied.
        t.add<ActivityIndicatorView>("animating", [](ActivityIndicatorView& v, const Json& j) {
            if (toBool(j))
                v.startAnimating();
            else
                v.stopAnimating();
        });

        // Null removes the effect. Otherwise the value names one of three blur styles, and a fresh
        // BlurEffect is built for it.
        t.add<VisualEffectView>("effect", [](VisualEffectView& v, const Json& j) {
            if (j.is_null())
                v.setEffect(std::nullopt);
            else
                v.setEffect(BlurEffect::effectWithStyle(toEnum<BlurEffectStyle>(j,
                    { { "extraLight", BlurEffectStyle::ExtraLight }, { "light", BlurEffectStyle::Light },
                        { "dark", BlurEffectStyle::Dark } })));
        });
    }

    // Scroll view properties shared by tables and collections, then those of each list kind and of
    // table cells.
    void addListProperties(Table& t)
    {
        t.add<ScrollView>("contentInset", [](ScrollView& v, const Json& j) { v.setContentInset(toInsets(j)); });
        t.add<ScrollView>("scrollEnabled", [](ScrollView& v, const Json& j) { v.setScrollEnabled(toBool(j)); });
        t.add<ScrollView>("bounces", [](ScrollView& v, const Json& j) { v.setBounces(toBool(j)); });
        t.add<ScrollView>("showsVerticalScrollIndicator",
            [](ScrollView& v, const Json& j) { v.setShowsVerticalScrollIndicator(toBool(j)); });
        t.add<ScrollView>("showsHorizontalScrollIndicator",
            [](ScrollView& v, const Json& j) { v.setShowsHorizontalScrollIndicator(toBool(j)); });

        // The row and header heights take any number, integer or not.
        t.add<TableView>("rowHeight", [](TableView& v, const Json& j) { v.setRowHeight(toNumber(j)); });
        t.add<TableView>(
            "sectionHeaderHeight", [](TableView& v, const Json& j) { v.setSectionHeaderHeight(toNumber(j)); });
        // Only "none" and "singleLine" are recognised.
        t.add<TableView>("separatorStyle", [](TableView& v, const Json& j) {
            v.setSeparatorStyle(toEnum<TableViewCellSeparatorStyle>(j,
                { { "none", TableViewCellSeparatorStyle::None },
                    { "singleLine", TableViewCellSeparatorStyle::SingleLine } }));
        });
        t.add<TableView>(
            "separatorColor", [](TableView& v, const Json& j) { v.setSeparatorColor(toOptionalColor(j)); });
        t.add<TableView>("allowsSelection", [](TableView& v, const Json& j) { v.setAllowsSelection(toBool(j)); });
        t.add<TableView>(
            "allowsMultipleSelection", [](TableView& v, const Json& j) { v.setAllowsMultipleSelection(toBool(j)); });

        // These are registered separately from TableView's same-named entries; the multimap tells
        // them apart by class.
        t.add<CollectionView>(
            "allowsSelection", [](CollectionView& v, const Json& j) { v.setAllowsSelection(toBool(j)); });
        t.add<CollectionView>("allowsMultipleSelection",
            [](CollectionView& v, const Json& j) { v.setAllowsMultipleSelection(toBool(j)); });
        // A flow layout ({"itemSize": [w, h], "minimumInteritemSpacing": …, "minimumLineSpacing": …,
        // "sectionInset": [t, l, b, r]}), or null for the placeholder layout.
        t.add<CollectionView>("layout", [](CollectionView& v, const Json& j) {
            // Null installs a fresh base CollectionViewLayout in place of any flow layout.
            if (j.is_null()) {
                v.setCollectionViewLayout(CollectionViewLayout::create());
                return;
            }
            // A new flow layout is made on each application. Fields are applied in file order, and
            // those left out keep the flow layout's defaults.
            if (!j.is_object())
                bad("expected a flow layout");
            auto layout = CollectionViewFlowLayout::create();
            // An unknown key throws before setCollectionViewLayout runs, so the view keeps
            // whatever layout it had.
            for (auto& [key, value] : j.items()) {
                if (key == "itemSize")
                    layout->setItemSize(toSize(value));
                else if (key == "minimumInteritemSpacing")
                    layout->setMinimumInteritemSpacing(toNumber(value));
                else if (key == "minimumLineSpacing")
                    layout->setMinimumLineSpacing(toNumber(value));
                else if (key == "sectionInset")
                    layout->setSectionInset(toInsets(value));
                else
                    bad("unknown layout field \"" + key + "\"");
            }
            // Only a layout whose every field converted is installed.
            v.setCollectionViewLayout(layout);
        });

        // Four selection styles; "default" is accepted alongside the named ones.
        t.add<TableViewCell>("selectionStyle", [](TableViewCell& c, const Json& j) {
            c.setSelectionStyle(toEnum<TableViewCellSelectionStyle>(j,
                { { "none", TableViewCellSelectionStyle::None }, { "blue", TableViewCellSelectionStyle::Blue },
                    { "gray", TableViewCellSelectionStyle::Gray },
                    { "default", TableViewCellSelectionStyle::Default } }));
        });
    }

    // The table is filled once, on first use, by the initialiser of a function-local static, which
    // C++ runs only once even across threads. After that it is only read.
    const Table& table()
    {
        // The four groups are added in this order, which sets the insertion order that
        // Table::apply searches.
        static const Table table = [] {
            Table t;
            addViewProperties(t);
            addObjectProperties(t);
            addControlProperties(t);
            addListProperties(t);
            return t;
        }();
        return table;
    }

    // A null result means the object is not a T, or was null.
    template <class T> std::shared_ptr<T> itemAs(const std::shared_ptr<NS::Object>& object)
    {
        return std::dynamic_pointer_cast<T>(object);
    }

    // All or nothing: one object of the wrong kind gives nullopt for the whole list. An empty
    // input gives an empty vector, not nullopt.
    template <class T>
    std::optional<std::vector<std::shared_ptr<T>>> itemsAs(const std::vector<std::shared_ptr<NS::Object>>& objects)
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

    // Sets a weak connection of a role (delegate, data source) when `target` plays it.
    template <class Role, class T>
    bool connect(T& object, void (T::*setter)(const std::shared_ptr<Role>&), const std::shared_ptr<NS::Object>& target)
    {
        // A null target casts to null, so the setter is never called with it and the result is
        // false.
        auto typed = std::dynamic_pointer_cast<Role>(target);
        if (typed)
            (object.*setter)(typed);
        return typed != nullptr;
    }

} // namespace

// Forwards to the shared table. The result and exceptions follow Table::apply: false for an
// unknown name, and std::invalid_argument for a bad value.
bool applyProperty(NS::Object& object, const std::string& name, const Json& value)
{
    return table().apply(object, name, value);
}

// Dispatches first on the connection name, then on the object's kind. The first three kinds decide
// acceptance through their own setDelegateObject result, while tables and collections need a
// target of the typed delegate or data source class.
bool applyReference(NS::Object& object, const std::string& name, const std::shared_ptr<NS::Object>& target)
{
    if (name == "delegate") {
        if (auto* recognizer = dynamic_cast<GestureRecognizer*>(&object))
            return recognizer->setDelegateObject(target);
        if (auto* field = dynamic_cast<TextField*>(&object))
            return field->setDelegateObject(target);
        if (auto* textView = dynamic_cast<TextView*>(&object))
            return textView->setDelegateObject(target);
        if (auto* table = dynamic_cast<TableView*>(&object))
            return connect<TableViewDelegate>(*table, &TableView::setDelegate, target);
        if (auto* collection = dynamic_cast<CollectionView*>(&object))
            return connect<CollectionViewDelegate>(*collection, &CollectionView::setDelegate, target);
    } else if (name == "firstItem" || name == "secondItem") {
        // The constraint's items must be views. A target of another kind, or a null one, is
        // refused, and the constraint is left untouched.
        auto* constraint = dynamic_cast<LayoutConstraint*>(&object);
        auto view = std::dynamic_pointer_cast<View>(target);
        if (!constraint || !view)
            return false;
        // The same branch serves both items; only the setter differs.
        if (name == "firstItem")
            constraint->setFirstItem(view);
        else
            constraint->setSecondItem(view);
        return true;
    } else if (name == "dataSource") {
        if (auto* table = dynamic_cast<TableView*>(&object))
            return connect<TableViewDataSource>(*table, &TableView::setDataSource, target);
        if (auto* collection = dynamic_cast<CollectionView*>(&object))
            return connect<CollectionViewDataSource>(*collection, &CollectionView::setDataSource, target);
    }
    // Reached for an unknown name, or for an object kind that has no connection of that name.
    return false;
}

// Only three kinds of object take item lists: navigation items, toolbars and navigation bars.
bool applyItems(NS::Object& object, const std::string& role, const std::vector<std::shared_ptr<NS::Object>>& objects)
{
    // For a navigation item, every object must be a BarButtonItem whatever the role. A wrong kind
    // returns false before the role is looked at.
    if (auto* navigationItem = dynamic_cast<NavigationItem*>(&object)) {
        auto items = itemsAs<BarButtonItem>(objects);
        if (!items)
            return false;
        // Singular and plural role names both replace the whole list. For example,
        // "rightBarButtonItem" with one item sets a one-element right list.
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
    // A toolbar only has the role "items". Any other role falls through to the checks below and
    // ends in false.
    if (auto* toolbar = dynamic_cast<Toolbar*>(&object); toolbar && role == "items") {
        auto items = itemsAs<BarButtonItem>(objects);
        if (items)
            toolbar->setItems(*items);
        return items.has_value();
    }
    // A navigation bar's items are NavigationItem objects, not bar button items, so a list of the
    // latter is refused.
    if (auto* bar = dynamic_cast<NavigationBar*>(&object); bar && role == "items") {
        auto items = itemsAs<NavigationItem>(objects);
        if (items)
            bar->setItems(*items);
        return items.has_value();
    }
    return false;
}

// Cells, header/footer views and visual effect views place their children in a content view; every
// other view takes them directly.
View& subviewContainer(View& view)
{
    if (auto* cell = dynamic_cast<TableViewCell*>(&view))
        return *cell->contentView();
    if (auto* item = dynamic_cast<CollectionViewCell*>(&view))
        return *item->contentView();
    if (auto* header = dynamic_cast<TableViewHeaderFooterView*>(&view))
        return *header->contentView();
    if (auto* panel = dynamic_cast<VisualEffectView*>(&view))
        return *panel->contentView();
    return view;
}

// Every loader shares the one registry from ClassRegistry::shared.
ClassRegistry& registry() { return ClassRegistry::shared(); }

unsigned controlEventsNamed(const std::string& name)
{
    // Built once on first call. std::less<> lets `find` compare without constructing another key.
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
    // An unknown name gives 0, the same value an ActionSpec uses for the control's default events.
    // A caller that must reject unknown names has to test for 0 itself.
    return it == events.end() ? 0 : it->second;
}

} // namespace UI::nib
