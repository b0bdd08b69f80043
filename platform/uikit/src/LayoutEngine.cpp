/*
 * Turns a keeper view's constraints into linear constraints for layout::Solver and writes the
 * solved frames back. Each view named by a constraint that takes part gets an Item of four
 * variables (x, y, width and height in the keeper's bounds coordinates). Each Item is held by edit
 * variables at its present frame, and each constraint becomes first − multiplier × second −
 * constant, related to zero. layout() updates the tableau incrementally: changed constraints come
 * out, unused views are released, new constraints go in, then present frames are suggested and
 * solved frames are written parents first. firstUnsatisfiable checks the required constraints in a
 * throwaway solver.
 */
#include "LayoutEngine.h"

#include <UI/OutletNames.h>

#include <NS/Log.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <stdexcept>

namespace UI {

namespace {

    // The keeper's own size and position hold above every constraint priority; other views' present frames
    // hold below every one (an attribute no constraint decides stays where it was).
    constexpr double keeperPriority = 1001;
    // This sits below 1, the lowest strength solverPriority hands the solver, so any constraint
    // outweighs a view's pull to keep its present frame.
    constexpr double stayPriority = 0.5;
    constexpr double sizeHoldWeight = 1.001;

    enum class Axis { Horizontal, Vertical };
    enum class Kind { Position, Size };

    // Left, right, leading, trailing, width, centerX and NotAnAttribute all count as horizontal.
    Axis axisOf(LayoutAttribute attribute)
    {
        switch (attribute) {
        case LayoutAttribute::Top:
        case LayoutAttribute::Bottom:
        case LayoutAttribute::Height:
        case LayoutAttribute::CenterY:
            return Axis::Vertical;
        default:
            return Axis::Horizontal;
        }
    }
    Kind kindOf(LayoutAttribute attribute)
    {
        return attribute == LayoutAttribute::Width || attribute == LayoutAttribute::Height ? Kind::Size
                                                                                           : Kind::Position;
    }

    // One table serves lookups in both directions; names must match exactly, case included.
    const std::pair<const char*, LayoutAttribute> attributeNames[] = {
        { "left", LayoutAttribute::Left },
        { "right", LayoutAttribute::Right },
        { "top", LayoutAttribute::Top },
        { "bottom", LayoutAttribute::Bottom },
        { "leading", LayoutAttribute::Leading },
        { "trailing", LayoutAttribute::Trailing },
        { "width", LayoutAttribute::Width },
        { "height", LayoutAttribute::Height },
        { "centerX", LayoutAttribute::CenterX },
        { "centerY", LayoutAttribute::CenterY },
        { "notAnAttribute", LayoutAttribute::NotAnAttribute },
    };

    // Prefers the first outlet name, then the accessibility identifier, then the class name; a
    // null view reads as "nil".
    std::string nameOfView(const View* view)
    {
        if (!view)
            return "nil";
        auto names = OutletNames::namesOf(*view);
        if (!names.empty())
            return names.front();
        if (!view->accessibilityIdentifier().empty())
            return view->accessibilityIdentifier();
        return view->className();
    }

    // Removes the solver's rounding noise so that whole points stay whole.
    double tidy(double value) { return std::round(value * 1.0e6) / 1.0e6; }

    // Compares x, y, width and height each within 1e-6, the grain that tidy rounds to, so solver
    // noise never counts as a move.
    bool sameRect(const CG::Rect& a, const CG::Rect& b)
    {
        auto near = [](double p, double q) { return std::fabs(p - q) < 1.0e-6; };
        return near(a.x(), b.x()) && near(a.y(), b.y()) && near(a.width(), b.width()) && near(a.height(), b.height());
    }

    // Required or higher maps to the solver's required strength. Anything lower is clamped to at
    // least 1, so 0.3 becomes 1 while 750 stays 750.
    double solverPriority(float priority)
    {
        if (priority >= LayoutPriority::required)
            return layout::required;
        return std::max(1.0, double(priority));
    }

    layout::Relation solverRelation(LayoutRelation relation)
    {
        switch (relation) {
        case LayoutRelation::LessThanOrEqual:
            return layout::Relation::LessOrEqual;
        case LayoutRelation::GreaterThanOrEqual:
            return layout::Relation::GreaterOrEqual;
        default:
            return layout::Relation::Equal;
        }
    }

    // A frame in the keeper's bounds coordinates.
    CG::Rect frameInKeeper(const View& view, const View& keeper)
    {
        auto* parent = view.superview();
        // A direct child's frame is already in the keeper's bounds coordinates.
        if (!parent || parent == &keeper)
            return view.frame();
        return parent->convertRectToView(view.frame(), &keeper);
    }

    // Counts the steps from the view up to the keeper: a direct child gives 1 and the keeper
    // itself gives 0.
    int depthBelow(const View& view, const View& keeper)
    {
        int depth = 0;
        for (auto* v = &view; v && v != &keeper; v = v->superview())
            ++depth;
        return depth;
    }

    // True for the keeper and for its descendants; false for null.
    bool inside(const View* view, const View& keeper)
    {
        return view && (view == &keeper || view->isDescendantOfView(&keeper));
    }

} // namespace

// Builds scale × attribute as terms over a view's variables: Right is scale·x + scale·width, and
// CenterX is scale·x + (scale/2)·width. Callers pass 1 for the first item and −multiplier for the
// second. So a.left == 2 × b.centerX + 8 becomes a.x − 2·b.x − b.width, with constant −8, related
// to zero. NotAnAttribute adds no terms.
layout::Expression attributeExpression(LayoutAttribute attribute, layout::Variable x, layout::Variable y,
    layout::Variable width, layout::Variable height, double scale)
{
    layout::Expression e;
    switch (attribute) {
    case LayoutAttribute::Left:
    case LayoutAttribute::Leading:
        e.terms = { { x, scale } };
        break;
    case LayoutAttribute::Right:
    case LayoutAttribute::Trailing:
        e.terms = { { x, scale }, { width, scale } };
        break;
    case LayoutAttribute::Top:
        e.terms = { { y, scale } };
        break;
    case LayoutAttribute::Bottom:
        e.terms = { { y, scale }, { height, scale } };
        break;
    case LayoutAttribute::Width:
        e.terms = { { width, scale } };
        break;
    case LayoutAttribute::Height:
        e.terms = { { height, scale } };
        break;
    case LayoutAttribute::CenterX:
        e.terms = { { x, scale }, { width, scale / 2 } };
        break;
    case LayoutAttribute::CenterY:
        e.terms = { { y, scale }, { height, scale / 2 } };
        break;
    case LayoutAttribute::NotAnAttribute:
        break;
    }
    return e;
}

// Names.

std::optional<LayoutAttribute> layoutAttributeNamed(const std::string& name)
{
    // A linear search; unknown names give nullopt.
    for (auto& [text, attribute] : attributeNames) {
        if (name == text)
            return attribute;
    }
    return std::nullopt;
}

std::string nameOfLayoutAttribute(LayoutAttribute attribute)
{
    // A value missing from the table reads as "?".
    for (auto& [text, value] : attributeNames) {
        if (value == attribute)
            return text;
    }
    return "?";
}

std::optional<LayoutRelation> layoutRelationNamed(const std::string& name)
{
    // Only these three exact spellings are accepted.
    if (name == "equal")
        return LayoutRelation::Equal;
    if (name == "lessThanOrEqual")
        return LayoutRelation::LessThanOrEqual;
    if (name == "greaterThanOrEqual")
        return LayoutRelation::GreaterThanOrEqual;
    return std::nullopt;
}

// LayoutConstraint.

std::shared_ptr<LayoutConstraint> LayoutConstraint::constraintWithItem(const std::shared_ptr<View>& item,
    LayoutAttribute attribute, LayoutRelation relation, const std::shared_ptr<View>& toItem,
    LayoutAttribute toAttribute, double multiplier, double constant)
{
    // Every field is set before validation, because problem() reads them.
    auto constraint = std::shared_ptr<LayoutConstraint>(new LayoutConstraint);
    constraint->m_firstItem = item;
    constraint->m_firstAttribute = attribute;
    constraint->m_relation = relation;
    constraint->m_secondItem = toItem;
    // Without a second item, the second attribute is forced to NotAnAttribute, so a stray
    // attribute cannot make a lone size look relative.
    constraint->m_secondAttribute = toItem ? toAttribute : LayoutAttribute::NotAnAttribute;
    constraint->m_multiplier = multiplier;
    constraint->m_constant = constant;
    // A missing first item, or any text from problem(), throws std::invalid_argument, so no
    // invalid constraint is handed back.
    if (!item)
        throw std::invalid_argument("a layout constraint needs a first item");
    if (auto problem = constraint->problem(); !problem.empty())
        throw std::invalid_argument(problem);
    return constraint;
}

LayoutConstraint::~LayoutConstraint() = default;

// Returns an empty string when the constraint is valid; otherwise it returns the first problem
// found, in the order checked below.
std::string LayoutConstraint::problem() const
{
    if (m_firstAttribute == LayoutAttribute::NotAnAttribute)
        return "a layout constraint without a first attribute";
    if (!std::isfinite(m_constant) || !std::isfinite(m_multiplier))
        return "a layout constraint's constant and multiplier must be finite";
    // The range test is negated so that a NaN priority fails too.
    if (!(m_priority >= 1 && m_priority <= LayoutPriority::required))
        return "a layout constraint's priority must be between 1 and 1000";
    bool hasSecond = m_secondAttribute != LayoutAttribute::NotAnAttribute;
    // A lone size, such as width >= 44, is a constant bound; a lone position has nothing to
    // measure from and is refused.
    if (!hasSecond) {
        if (kindOf(m_firstAttribute) == Kind::Position)
            return "a constraint on " + nameOfLayoutAttribute(m_firstAttribute) + " needs a second item";
        return {};
    }
    // Width against height is allowed, since sizes may cross axes; only positions must share an
    // axis.
    if (kindOf(m_firstAttribute) != kindOf(m_secondAttribute))
        return "a position cannot be held to a size (" + nameOfLayoutAttribute(m_firstAttribute) + " and "
            + nameOfLayoutAttribute(m_secondAttribute) + ")";
    if (kindOf(m_firstAttribute) == Kind::Position && axisOf(m_firstAttribute) != axisOf(m_secondAttribute))
        return "a horizontal position cannot be held to a vertical one (" + nameOfLayoutAttribute(m_firstAttribute)
            + " and " + nameOfLayoutAttribute(m_secondAttribute) + ")";
    return {};
}

void LayoutConstraint::changed()
{
    // The bumped revision is what makes layout() uninstall and reinstall this constraint on its
    // next pass.
    ++m_revision;
    if (m_keeper)
        m_keeper->setNeedsLayout();
}

void LayoutConstraint::setConstant(double constant)
{
    // An equal value leaves the revision alone, so setting the same value again costs no
    // reinstall.
    if (constant == m_constant)
        return;
    m_constant = constant;
    changed();
}

void LayoutConstraint::setMultiplier(double multiplier)
{
    if (multiplier == m_multiplier)
        return;
    m_multiplier = multiplier;
    changed();
}

void LayoutConstraint::setPriority(float priority)
{
    if (priority == m_priority)
        return;
    m_priority = priority;
    changed();
}

void LayoutConstraint::setActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    changed();
}

std::string LayoutConstraint::description() const { return description(nameOfView); }

// Reads, for example, as "gap: button.left == 2 × label.right - 8 @750". The identifier comes
// first when set and the multiplier shows only when it is not 1. The constant's sign is folded
// into the operator, and the priority shows only below required. A constraint with no second item
// prints its constant alone.
std::string LayoutConstraint::description(const std::function<std::string(const View*)>& nameOf) const
{
    std::ostringstream out;
    if (!m_identifier.empty())
        out << m_identifier << ": ";
    out << nameOf(firstItem().get()) << "." << nameOfLayoutAttribute(m_firstAttribute)
        << (m_relation == LayoutRelation::Equal                    ? " == "
                   : m_relation == LayoutRelation::LessThanOrEqual ? " <= "
                                                                   : " >= ");
    if (m_secondAttribute != LayoutAttribute::NotAnAttribute) {
        if (m_multiplier != 1)
            out << m_multiplier << " × ";
        out << nameOf(secondItem().get()) << "." << nameOfLayoutAttribute(m_secondAttribute);
        if (m_constant != 0)
            out << (m_constant < 0 ? " - " : " + ") << std::fabs(m_constant);
    } else {
        out << m_constant;
    }
    if (m_priority < LayoutPriority::required)
        out << " @" << m_priority;
    return out.str();
}

// LayoutEngine.

LayoutEngine::LayoutEngine(View& keeper)
    : m_keeper(keeper)
{
}

LayoutEngine::~LayoutEngine() = default;

// Inactive or invalid constraints, and any that name a view outside the keeper's subtree, are left
// out of solving.
bool LayoutEngine::takesPart(const LayoutConstraint& constraint, const View& keeper)
{
    if (!constraint.isActive() || !constraint.problem().empty())
        return false;
    auto first = constraint.firstItem();
    if (!inside(first.get(), keeper))
        return false;
    if (constraint.secondAttribute() == LayoutAttribute::NotAnAttribute)
        return true;
    auto second = constraint.secondItem();
    return inside(second.get(), keeper);
}

// Checks only the required constraints, in the keeper's order, in a throwaway solver with free
// variables. It returns the first constraint the solver rejects, or null. The engine's own tableau
// and all frames are left untouched.
std::shared_ptr<LayoutConstraint> LayoutEngine::firstUnsatisfiable(const View& keeper)
{
    layout::Solver solver;
    struct Vars {
        layout::Variable x, y, width, height;
    };
    std::unordered_map<const View*, Vars> vars;
    // Each view gets four fresh variables the first time a constraint names it.
    auto varsFor = [&](const View* view) -> Vars& {
        auto it = vars.find(view);
        if (it == vars.end())
            it = vars.emplace(view,
                         Vars {
                             solver.newVariable(), solver.newVariable(), solver.newVariable(), solver.newVariable() })
                     .first;
        return it->second;
    };
    for (auto& constraint : keeper.constraints()) {
        if (!takesPart(*constraint, keeper) || constraint->priority() < LayoutPriority::required)
            continue;
        auto& a = varsFor(constraint->firstItem().get());
        auto expression = attributeExpression(constraint->firstAttribute(), a.x, a.y, a.width, a.height, 1);
        if (constraint->secondAttribute() != LayoutAttribute::NotAnAttribute) {
            auto& b = varsFor(constraint->secondItem().get());
            auto second = attributeExpression(
                constraint->secondAttribute(), b.x, b.y, b.width, b.height, -constraint->multiplier());
            expression.terms.insert(expression.terms.end(), second.terms.begin(), second.terms.end());
        }
        // The constant moves to the left-hand side, so every constraint reads expression REL 0.
        expression.constant = -constraint->constant();
        if (!solver.addConstraint(expression, solverRelation(constraint->relation())))
            return constraint;
    }
    return nullptr;
}

// Items are keyed by raw pointer; the stored weak reference tells whether that address still holds
// the same view.
LayoutEngine::Item& LayoutEngine::itemFor(const std::shared_ptr<View>& view)
{
    auto it = m_items.find(view.get());
    if (it != m_items.end() && it->second.view.lock() == view)
        return it->second;
    // A different view now lives at a recycled address, so the old item and its solver state are
    // dropped first.
    if (it != m_items.end())
        release(view.get());
    Item item;
    item.view = view;
    item.x = m_solver.newVariable();
    item.y = m_solver.newVariable();
    item.width = m_solver.newVariable();
    item.height = m_solver.newVariable();
    // Held by edit variables only once the pass's constraints are in (holdNewItems): a constraint added while
    // its variables are still free is solved for one of them directly, where one added over held variables
    // needs a search for a feasible basis, many pivots each.
    return m_items.emplace(view.get(), std::move(item)).first->second;
}

void LayoutEngine::holdNewItems()
{
    std::vector<std::pair<const View*, Item*>> fresh;
    for (auto& [view, item] : m_items) {
        if (!item.held)
            fresh.emplace_back(view, &item);
    }
    // Where the constraints leave a choice (a view pinned at one edge may move or grow), a view keeps its size
    // and moves: its size is held a little more firmly than its place.
    std::sort(fresh.begin(), fresh.end(), [](auto& l, auto& r) { return l.second->x.index < r.second->x.index; });
    // The sort above, by the index of each item's x variable, adds the edits in a fixed order
    // rather than in the unordered map's order.
    for (auto [view, item] : fresh) {
        item->held = true;
        // The keeper's edits, at 1001, outrank even required constraints, so constraints bend
        // around its bounds; other views' edits, at 0.5, give way to every constraint.
        const double priority = view == &m_keeper ? keeperPriority : stayPriority;
        for (auto variable : { item->x, item->y })
            m_solver.addEditVariable(variable, priority);
        for (auto variable : { item->width, item->height })
            m_solver.addEditVariable(variable, priority, sizeHoldWeight);
    }
}

// Removes the view's intrinsic-size constraints and edit variables, then forgets the view. In
// layout(), the constraints that name it are uninstalled before this is called.
void LayoutEngine::release(const View* view)
{
    auto it = m_items.find(view);
    if (it == m_items.end())
        return;
    auto& item = it->second;
    for (auto id : item.intrinsicConstraints)
        m_solver.removeConstraint(id);
    for (auto variable : { item.x, item.y, item.width, item.height })
        m_solver.removeEditVariable(variable);
    m_items.erase(it);
}

// Records the revision and the raw items the constraint was built from, so layout() can tell when
// it must be rebuilt. It also counts a use on each item, so that unused items can be released.
void LayoutEngine::install(const LayoutConstraint& constraint)
{
    auto first = constraint.firstItem();
    auto second = constraint.secondAttribute() == LayoutAttribute::NotAnAttribute ? nullptr : constraint.secondItem();
    Installed installed { std::nullopt, constraint.revision(), first.get(), second.get() };
    auto& a = itemFor(first);
    ++a.users;
    auto expression = attributeExpression(constraint.firstAttribute(), a.x, a.y, a.width, a.height, 1);
    if (second) {
        auto& b = itemFor(second);
        ++b.users;
        auto terms
            = attributeExpression(constraint.secondAttribute(), b.x, b.y, b.width, b.height, -constraint.multiplier())
                  .terms;
        expression.terms.insert(expression.terms.end(), terms.begin(), terms.end());
    }
    expression.constant = -constraint.constant();
    installed.id = m_solver.addConstraint(
        expression, solverRelation(constraint.relation()), solverPriority(constraint.priority()));
    // A rejected constraint is logged and still recorded, with no id, so it is not retried on
    // every pass until its revision or its items change.
    if (!installed.id)
        NS::NSLog("Unable to satisfy the layout constraints of " + nameOfView(&m_keeper) + "; breaking "
            + constraint.description());
    m_installed[&constraint] = installed;
}

// Leaves the entry in m_installed; the caller erases it.
void LayoutEngine::uninstall(Installed& installed)
{
    if (installed.id)
        m_solver.removeConstraint(*installed.id);
    installed.id.reset();
    for (auto* view : { installed.first, installed.second }) {
        auto it = view ? m_items.find(view) : m_items.end();
        if (it != m_items.end())
            --it->second.users;
    }
}

// Takes one constraint out of the tableau now rather than on the next pass; a constraint that was
// never installed is ignored.
void LayoutEngine::forget(const LayoutConstraint& constraint)
{
    auto it = m_installed.find(&constraint);
    if (it == m_installed.end())
        return;
    uninstall(it->second);
    m_installed.erase(it);
}

void LayoutEngine::updateIntrinsicSize(Item& item, View& view)
{
    auto size = view.intrinsicContentSize();
    // An unchanged size keeps its constraints, which avoids removing and re-adding them on every
    // pass.
    if (size == item.intrinsic)
        return;
    for (auto id : item.intrinsicConstraints)
        m_solver.removeConstraint(id);
    item.intrinsicConstraints.clear();
    item.intrinsic = size;
    auto hold = [&](layout::Variable variable, double length) {
        // A negative length adds no constraint for that dimension.
        if (length < 0)
            return;
        layout::Expression e { { { variable, 1.0 } }, -length };
        // Each dimension resists shrinking below its content at defaultHigh and growing past it at
        // defaultLow. So 120 points of content in a 100-point gap shrink only if a constraint
        // stronger than defaultHigh demands it.
        for (auto [relation, priority] : { std::pair { layout::Relation::GreaterOrEqual, LayoutPriority::defaultHigh },
                 std::pair { layout::Relation::LessOrEqual, LayoutPriority::defaultLow } }) {
            // Only constraints the solver accepts are kept, so later removals touch valid ids
            // only.
            if (auto id = m_solver.addConstraint(e, relation, priority))
                item.intrinsicConstraints.push_back(*id);
        }
    };
    hold(item.width, size.width);
    hold(item.height, size.height);
}

void LayoutEngine::layout()
{
    auto& constraints = m_keeper.constraints();
    // Constraints that left, changed or stopped taking part come out; the rest stay in the tableau.
    std::unordered_map<const LayoutConstraint*, bool> taking;
    for (auto& constraint : constraints)
        taking[constraint.get()] = takesPart(*constraint, m_keeper);
    for (auto it = m_installed.begin(); it != m_installed.end();) {
        auto* constraint = it->first;
        auto found = taking.find(constraint);
        // An installed constraint stays only if it still takes part, its revision is unchanged and
        // it names the same views. Any other is pulled out, and reinstalled below if it still
        // takes part.
        bool keep = found != taking.end() && found->second && constraint->revision() == it->second.revision
            && constraint->firstItem().get() == it->second.first
            && (constraint->secondAttribute() == LayoutAttribute::NotAnAttribute ? nullptr
                                                                                 : constraint->secondItem().get())
                == it->second.second;
        if (keep) {
            ++it;
            continue;
        }
        uninstall(it->second);
        it = m_installed.erase(it);
    }
    // Items that left the keeper, or that no constraint names any more, are released.
    std::vector<const View*> gone;
    // users counts the installed constraints naming the item, so zero means nothing holds it any
    // more.
    for (auto& [view, item] : m_items) {
        auto live = item.view.lock();
        if (!live || !inside(live.get(), m_keeper) || item.users <= 0)
            gone.push_back(view);
    }
    // Every constraint touching a gone view is uninstalled before that view's variables are
    // released.
    for (auto* view : gone) {
        for (auto& [constraint, installed] : m_installed) {
            if (installed.first == view || installed.second == view) {
                uninstall(installed);
                installed.revision = ~std::uint64_t(0); // re-added below if it still takes part
            }
        }
        release(view);
    }
    // Entries marked with the sentinel revision are erased only here, after the loops that walk
    // m_installed.
    std::erase_if(m_installed, [](auto& entry) { return entry.second.revision == ~std::uint64_t(0); });
    // New, changed and dropped constraints that take part are installed; constraints that stayed
    // installed unchanged are skipped.
    for (auto& constraint : constraints) {
        if (taking[constraint.get()] && !m_installed.contains(constraint.get()))
            install(*constraint);
    }
    // Edits are added after the constraints, for the reason given in itemFor.
    holdNewItems();
    // With nothing installed, every frame is left as it is.
    if (m_installed.empty())
        return;

    // Inputs: the keeper's bounds, every other view's present frame (or where its animation ends) and content size.
    std::vector<std::pair<Item*, std::shared_ptr<View>>> placed;
    for (auto& [raw, item] : m_items) {
        auto view = item.view.lock();
        if (!view)
            continue;
        // The keeper's bounds are the fixed reference; the keeper itself is never placed.
        if (view.get() == &m_keeper) {
            auto bounds = m_keeper.bounds();
            m_solver.suggestValue(item.x, bounds.x());
            m_solver.suggestValue(item.y, bounds.y());
            m_solver.suggestValue(item.width, bounds.width());
            m_solver.suggestValue(item.height, bounds.height());
            continue;
        }
        auto frame = frameInKeeper(*view, m_keeper);
        // A view that is already animating is read at the frame its animation ends on, so this
        // pass builds on the pending frame rather than an in-between one.
        if (auto target = detail::frameAnimationTarget(*view)) {
            auto* parent = view->superview();
            frame = parent == &m_keeper ? *target : parent->convertRectToView(*target, &m_keeper);
        }
        m_solver.suggestValue(item.x, frame.x());
        m_solver.suggestValue(item.y, frame.y());
        m_solver.suggestValue(item.width, frame.width());
        m_solver.suggestValue(item.height, frame.height());
        // Content size is read on each pass; updateIntrinsicSize rebuilds its constraints only
        // when the size changed.
        updateIntrinsicSize(item, *view);
        item.depth = depthBelow(*view, m_keeper);
        placed.emplace_back(&item, std::move(view));
    }

    // Outputs: frames, parents before children so that each converts through its parent's new frame.
    std::sort(placed.begin(), placed.end(), [](auto& a, auto& b) { return a.first->depth < b.first->depth; });
    bool animate = detail::inFrameAnimationBlock();
    for (auto& [item, view] : placed) {
        // Solved values are in keeper coordinates and are tidied before conversion.
        CG::Rect rect { tidy(m_solver.value(item->x)), tidy(m_solver.value(item->y)), tidy(m_solver.value(item->width)),
            tidy(m_solver.value(item->height)) };
        auto* parent = view->superview();
        // Converts through the parent's frame, which has already been written this pass when the
        // parent is constrained too.
        auto frame = parent == &m_keeper ? rect : parent->convertRectFromView(rect, &m_keeper);
        // The position is tidied again after conversion; the size is kept as converted.
        frame = { tidy(frame.x()), tidy(frame.y()), frame.width(), frame.height() };
        auto target = detail::frameAnimationTarget(*view);
        // Inside a frame-animation block, a view animates only when its pending frame, or its
        // present one, differs from the result.
        if (animate) {
            if (!sameRect(target.value_or(view->frame()), frame))
                detail::animateFrame(*view, frame);
            continue;
        }
        if (target && sameRect(*target, frame))
            continue; // an animation already takes it there
        // A running animation toward a different frame is cancelled before the frame is set
        // directly.
        if (target)
            detail::cancelFrameAnimation(*view);
        if (!sameRect(view->frame(), frame))
            view->setFrame(frame);
    }
}

} // namespace UI
