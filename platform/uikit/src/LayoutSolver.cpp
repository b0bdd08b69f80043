/*
 * Keeps a set of linear constraints in a simplex tableau and answers each variable's current
 * value. Rows are added by addConstraint and dropped by removeConstraint, and either path ends by
 * re-optimising the objective. Edit variables are optional equalities registered with
 * addEditVariable; suggestValue then shifts their constants and repairs feasibility through
 * dualOptimize. Every pivot goes through substitute, which keeps the tableau rows, the objective
 * levels and any artificial objective in step, and queues rows whose constant turns negative in
 * m_infeasible for the dual pass.
 */
#include <UI/LayoutSolver.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

// The tableau keeps each basic symbol as a row `basic = constant + Σ coefficient × parametric`. External
// symbols (the variables) are unrestricted; slack, error and dummy symbols are ≥ 0 (dummies are 0). Optional
// constraints carry error symbols whose sum, level by level, the objective minimises. Adding a constraint
// solves its row for a subject (or, failing that, finds a feasible basis through an artificial variable);
// changing an edit variable's value moves the constants and restores feasibility with the dual simplex.

namespace UI::layout {

namespace {
    // Cells and constants within this distance of zero count as zero, so round-off from repeated
    // pivots does not leave phantom coefficients behind.
    constexpr double epsilon = 1.0e-8;
    bool nearZero(double value) { return std::fabs(value) < epsilon; }
}

class Solver::Row {
public:
    Row() = default;
    explicit Row(double constant)
        : m_constant(constant)
    {
    }

    double constant() const { return m_constant; }
    const std::map<Symbol, double>& cells() const { return m_cells; }

    double add(double value) { return m_constant += value; }
    // Merges into an existing cell and erases any cell that cancels to near zero, so a row never
    // holds a near-zero coefficient; the exact `== 0` tests elsewhere rely on this.
    void insert(Symbol symbol, double coefficient = 1)
    {
        auto [it, inserted] = m_cells.try_emplace(symbol, coefficient);
        if (!inserted)
            it->second += coefficient;
        if (nearZero(it->second))
            m_cells.erase(it);
    }
    // Adds `coefficient` times `row`, constant included, cell by cell through the single-symbol
    // insert so cancellations are dropped.
    void insert(const Row& row, double coefficient = 1)
    {
        m_constant += row.m_constant * coefficient;
        for (auto& [symbol, value] : row.m_cells)
            insert(symbol, value * coefficient);
    }
    void remove(Symbol symbol) { m_cells.erase(symbol); }
    void reverseSign()
    {
        m_constant = -m_constant;
        for (auto& cell : m_cells)
            cell.second = -cell.second;
    }
    // Rewrites `0 = row` as `symbol = …`.
    void solveFor(Symbol symbol)
    {
        auto it = m_cells.find(symbol);
        double coefficient = -1.0 / it->second;
        m_cells.erase(it);
        m_constant *= coefficient;
        for (auto& cell : m_cells)
            cell.second *= coefficient;
    }
    // Rewrites `lhs = row` (row holding rhs) as `rhs = …`.
    void solveFor(Symbol lhs, Symbol rhs)
    {
        // Moving `lhs` to the right gives `0 = row - lhs`, which the one-argument form then solves
        // for `rhs`.
        insert(lhs, -1.0);
        solveFor(rhs);
    }
    double coefficientFor(Symbol symbol) const
    {
        auto it = m_cells.find(symbol);
        return it == m_cells.end() ? 0.0 : it->second;
    }
    // Replaces `symbol` with the expression `row` stands for, scaled by the symbol's coefficient
    // here; rows without the symbol are untouched.
    void substitute(Symbol symbol, const Row& row)
    {
        auto it = m_cells.find(symbol);
        if (it == m_cells.end())
            return;
        double coefficient = it->second;
        m_cells.erase(it);
        insert(row, coefficient);
    }

private:
    double m_constant { 0 };
    std::map<Symbol, double> m_cells;
};

Solver::Solver()
    : m_objective(std::make_unique<Objective>())
{
}

Solver::~Solver() = default;

Solver::Symbol Solver::newSymbol(SymbolType type) { return { m_nextSymbol++, type }; }

// Each variable gets an external symbol at the same index in m_variableSymbols, which is how value
// and createRow find it later.
Variable Solver::newVariable()
{
    Variable variable { m_nextVariable++ };
    m_variableSymbols.push_back(newSymbol(SymbolType::External));
    return variable;
}

// A variable that is not basic is parametric and so sits at zero; an index never handed out also
// reads as zero.
double Solver::value(Variable variable) const
{
    if (variable.index >= m_variableSymbols.size())
        return 0;
    auto it = m_rows.find(m_variableSymbols[variable.index]);
    return it == m_rows.end() ? 0.0 : it->second->constant();
}

// m_levels is kept in descending priority, so index 0 is the strongest level and the objective
// rows share those indices. With levels {1000, 250}, priority 750 stops at 250, index 1, and
// becomes {1000, 750, 250}. Inserting shifts the indices of weaker levels, so a returned index is
// only good until the next new level.
std::size_t Solver::levelFor(double priority)
{
    auto it = std::find_if(m_levels.begin(), m_levels.end(), [&](double level) { return level <= priority; });
    auto index = static_cast<std::size_t>(it - m_levels.begin());
    if (it == m_levels.end() || *it != priority) {
        m_levels.insert(it, priority);
        m_objective->insert(m_objective->begin() + static_cast<std::ptrdiff_t>(index), Row());
    }
    return index;
}

// Builds the row `0 = expression + markers`, first replacing every variable that is already basic
// by its row so the new row holds parametric symbols only. Terms with a near-zero coefficient or
// an unknown variable are skipped.
std::unique_ptr<Solver::Row> Solver::createRow(
    const Expression& expression, Relation relation, double priority, double weight, Tag& tag)
{
    auto row = std::make_unique<Row>(expression.constant);
    for (auto& term : expression.terms) {
        if (nearZero(term.coefficient) || term.variable.index >= m_variableSymbols.size())
            continue;
        auto symbol = m_variableSymbols[term.variable.index];
        auto basic = m_rows.find(symbol);
        if (basic != m_rows.end())
            row->insert(*basic->second, term.coefficient);
        else
            row->insert(symbol, term.coefficient);
    }
    bool optional = priority != required;
    tag.priority = priority;
    tag.weight = weight;
    // An inequality gets a slack (+1 for ≤, −1 for ≥). When optional, an error of the opposite
    // sign lets it be violated, at a cost of `weight` in its priority's level.
    if (relation != Relation::Equal) {
        double coefficient = relation == Relation::LessOrEqual ? 1.0 : -1.0;
        tag.marker = newSymbol(SymbolType::Slack);
        row->insert(tag.marker, coefficient);
        if (optional) {
            tag.other = newSymbol(SymbolType::Error);
            row->insert(tag.other, -coefficient);
            (*m_objective)[levelFor(priority)].insert(tag.other, weight);
        }
    } else if (optional) {
        tag.marker = newSymbol(SymbolType::Error);
        tag.other = newSymbol(SymbolType::Error);
        row->insert(tag.marker, -1.0);
        row->insert(tag.other, 1.0);
        auto& level = (*m_objective)[levelFor(priority)];
        level.insert(tag.marker, weight);
        level.insert(tag.other, weight);
    } else {
        // A required equality gets a dummy, which stays at zero and only marks the row for later
        // removal.
        tag.marker = newSymbol(SymbolType::Dummy);
        row->insert(tag.marker, 1.0);
    }
    // Flipping the sign keeps the same equation but makes the constant non-negative, which the
    // subject choice relies on for a feasible start.
    if (row->constant() < 0)
        row->reverseSign();
    return row;
}

// An external symbol is taken first, as it is unrestricted. Otherwise a slack or error with a
// negative coefficient gives a value of constant divided by the coefficient's magnitude, which is
// non-negative. Returns an invalid symbol when neither exists.
Solver::Symbol Solver::chooseSubject(const Row& row, const Tag& tag) const
{
    for (auto& [symbol, coefficient] : row.cells()) {
        if (symbol.type == SymbolType::External)
            return symbol;
    }
    for (auto candidate : { tag.marker, tag.other }) {
        if ((candidate.type == SymbolType::Slack || candidate.type == SymbolType::Error)
            && row.coefficientFor(candidate) < 0)
            return candidate;
    }
    return {};
}

std::optional<Solver::ConstraintId> Solver::addConstraint(
    const Expression& expression, Relation relation, double priority, double weight)
{
    // The negated test also rejects NaN.
    if (!(priority > 0))
        throw std::invalid_argument("a constraint's priority must be positive");
    Tag tag;
    if (!(weight > 0))
        throw std::invalid_argument("a constraint's weight must be positive");
    auto row = createRow(expression, relation, priority, weight, tag);
    auto subject = chooseSubject(*row, tag);
    if (!subject.valid()) {
        // The row's own marker is always one of its cells, so all-dummy rows come only from
        // required equalities. A nonzero constant there contradicts the required constraints
        // already in place; a zero one is redundant and enters with its dummy as the basic symbol.
        bool allDummies = std::all_of(
            row->cells().begin(), row->cells().end(), [](auto& cell) { return cell.first.type == SymbolType::Dummy; });
        if (allDummies) {
            if (!nearZero(row->constant())) {
                forget(tag);
                return std::nullopt;
            }
            subject = tag.marker;
        }
    }
    if (!subject.valid()) {
        // The search for a feasible basis pivots the tableau; a refused constraint must leave it as it was.
        std::map<Symbol, std::unique_ptr<Row>> savedRows;
        for (auto& [symbol, basic] : m_rows)
            savedRows.emplace(symbol, std::make_unique<Row>(*basic));
        auto savedObjective = *m_objective;
        if (!addWithArtificialVariable(*row)) {
            m_rows = std::move(savedRows);
            *m_objective = std::move(savedObjective);
            m_infeasible.clear();
            forget(tag);
            return std::nullopt;
        }
    } else {
        // Solving for the subject and substituting it everywhere removes it from every other row
        // and objective before the row joins as basic.
        row->solveFor(subject);
        substitute(subject, *row);
        m_rows[subject] = std::move(row);
    }
    auto id = m_nextConstraint++;
    m_constraints.emplace(id, tag);
    optimize(*m_objective);
    return id;
}

// A refused constraint leaves no trace: its row never joined the tableau, and only the objective may hold its
// error symbols.
void Solver::forget(const Tag& tag)
{
    for (auto& level : *m_objective) {
        level.remove(tag.marker);
        level.remove(tag.other);
    }
}

bool Solver::addWithArtificialVariable(const Row& row)
{
    // The artificial symbol stands for the row's value. Minimising it to zero over the tableau
    // shows the row can be met; a leftover positive minimum means it cannot.
    auto artificial = newSymbol(SymbolType::Slack);
    m_rows[artificial] = std::make_unique<Row>(row);
    // m_artificial must be set before optimize runs, so that substitute keeps this objective in
    // step with every pivot.
    m_artificial = std::make_unique<Objective>();
    m_artificial->push_back(row);
    optimize(*m_artificial);
    bool success = nearZero(m_artificial->front().constant());
    m_artificial.reset();

    auto it = m_rows.find(artificial);
    // If the artificial symbol is still basic, its row must be pivoted out before the symbol is
    // dropped. An empty row means it equals a bare constant and needs no pivot; with no slack or
    // error to swap in, the row cannot be placed.
    if (it != m_rows.end()) {
        auto basic = std::move(it->second);
        m_rows.erase(it);
        if (basic->cells().empty())
            return success;
        Symbol entering;
        for (auto& [symbol, coefficient] : basic->cells()) {
            if (symbol.type == SymbolType::Slack || symbol.type == SymbolType::Error) {
                entering = symbol;
                break;
            }
        }
        if (!entering.valid())
            return false;
        basic->solveFor(artificial, entering);
        substitute(entering, *basic);
        m_rows[entering] = std::move(basic);
    }
    // The artificial symbol is parametric at this point, so at zero; removing its cells leaves
    // every row's value unchanged.
    for (auto& [symbol, basic] : m_rows)
        basic->remove(artificial);
    for (auto& level : *m_objective)
        level.remove(artificial);
    return success;
}

// Rows that are not external and get a negative constant break feasibility and are queued for
// dualOptimize. The queue may hold duplicates or stale entries, which dualOptimize skips.
void Solver::substitute(Symbol symbol, const Row& row)
{
    for (auto& [basic, basicRow] : m_rows) {
        basicRow->substitute(symbol, row);
        if (basic.type != SymbolType::External && basicRow->constant() < 0)
            m_infeasible.push_back(basic);
    }
    for (auto& level : *m_objective)
        level.substitute(symbol, row);
    if (m_artificial) {
        for (auto& level : *m_artificial)
            level.substitute(symbol, row);
    }
}

// The first symbol whose objective coefficients, read from the highest level down, start negative.
Solver::Symbol Solver::enteringSymbol(const Objective& objective) const
{
    for (std::size_t level = 0; level < objective.size(); ++level) {
        for (auto& [symbol, coefficient] : objective[level].cells()) {
            if (symbol.type == SymbolType::Dummy || coefficient >= 0)
                continue;
            // A negative coefficient only counts when every stronger level is indifferent to the
            // symbol, so improving a weaker level never costs a stronger one.
            bool higherZero = true;
            for (std::size_t above = 0; above < level && higherZero; ++above)
                higherZero = nearZero(objective[above].coefficientFor(symbol));
            if (higherZero)
                return symbol;
        }
    }
    return {};
}

// Ratio test. For each restricted row whose value falls as `entering` grows, `-constant /
// coefficient` is how far it can grow before that row hits zero: `s = 6 - 2e` allows 3. The
// tightest row leaves, so no slack or error goes negative.
Solver::Symbol Solver::leavingSymbol(Symbol entering) const
{
    double ratio = std::numeric_limits<double>::max();
    Symbol found;
    for (auto& [symbol, row] : m_rows) {
        if (symbol.type == SymbolType::External)
            continue;
        double coefficient = row->coefficientFor(entering);
        if (coefficient < 0) {
            double r = -row->constant() / coefficient;
            if (r < ratio) {
                ratio = r;
                found = symbol;
            }
        }
    }
    return found;
}

// Pivots until no level can improve. A leaving symbol always exists when the optimum is bounded,
// so its absence is reported as an error rather than looped on.
void Solver::optimize(Objective& objective)
{
    for (;;) {
        auto entering = enteringSymbol(objective);
        if (!entering.valid())
            return;
        auto leaving = leavingSymbol(entering);
        if (!leaving.valid())
            throw std::logic_error("layout solver: the objective is unbounded");
        auto node = m_rows.extract(leaving);
        auto row = std::move(node.mapped());
        row->solveFor(leaving, entering);
        substitute(entering, *row);
        m_rows[entering] = std::move(row);
    }
}

// The parametric symbol of `row` with a positive coefficient whose objective coefficients divided by it are the
// least, level by level.
Solver::Symbol Solver::dualEnteringSymbol(const Row& row) const
{
    Symbol found;
    std::vector<double> best;
    std::vector<double> ratio(m_objective->size());
    for (auto& [symbol, coefficient] : row.cells()) {
        if (coefficient <= 0 || symbol.type == SymbolType::Dummy)
            continue;
        // Ratios within epsilon of the best at a level defer to the next level; the first
        // candidate always wins, which is why `best` is read only after it is set.
        for (std::size_t level = 0; level < ratio.size(); ++level)
            ratio[level] = (*m_objective)[level].coefficientFor(symbol) / coefficient;
        bool better = !found.valid();
        for (std::size_t level = 0; !better && level < ratio.size(); ++level) {
            if (nearZero(ratio[level] - best[level]))
                continue;
            better = ratio[level] < best[level];
            break;
        }
        if (better) {
            found = symbol;
            best = ratio;
        }
    }
    return found;
}

void Solver::dualOptimize()
{
    // Entries whose symbol is no longer basic, or whose row has become non-negative since it was
    // queued, are skipped.
    while (!m_infeasible.empty()) {
        auto leaving = m_infeasible.back();
        m_infeasible.pop_back();
        auto it = m_rows.find(leaving);
        if (it == m_rows.end() || nearZero(it->second->constant()) || it->second->constant() >= 0)
            continue;
        auto entering = dualEnteringSymbol(*it->second);
        if (!entering.valid())
            throw std::logic_error("layout solver: no way back to a feasible solution");
        auto row = std::move(it->second);
        m_rows.erase(it);
        row->solveFor(leaving, entering);
        substitute(entering, *row);
        m_rows[entering] = std::move(row);
    }
}

// Picks the row to pivot a parametric marker into. A restricted row with a negative coefficient
// and the least ratio is preferred, then a restricted row with a positive one, and an external row
// last. The result is invalid only if no row holds the marker.
Solver::Symbol Solver::markerLeavingSymbol(Symbol marker) const
{
    double r1 = std::numeric_limits<double>::max(), r2 = r1;
    Symbol first, second, third;
    for (auto& [symbol, row] : m_rows) {
        double coefficient = row->coefficientFor(marker);
        if (coefficient == 0)
            continue;
        if (symbol.type == SymbolType::External) {
            third = symbol;
        } else if (coefficient < 0) {
            double r = -row->constant() / coefficient;
            if (r < r1) {
                r1 = r;
                first = symbol;
            }
        } else {
            double r = row->constant() / coefficient;
            if (r < r2) {
                r2 = r;
                second = symbol;
            }
        }
    }
    return first.valid() ? first : second.valid() ? second : third;
}

// Undoes the objective terms createRow charged for an error symbol, written through its row when
// the error is basic. Slacks and dummies never entered the objective.
void Solver::removeMarkerEffects(Symbol marker, double priority, double weight)
{
    if (marker.type != SymbolType::Error)
        return;
    auto& level = (*m_objective)[levelFor(priority)];
    auto it = m_rows.find(marker);
    if (it != m_rows.end())
        level.insert(*it->second, -weight);
    else
        level.insert(marker, -weight);
}

void Solver::removeConstraint(ConstraintId id)
{
    auto found = m_constraints.find(id);
    if (found == m_constraints.end())
        return;
    auto tag = found->second;
    m_constraints.erase(found);
    if (tag.priority != required) {
        removeMarkerEffects(tag.marker, tag.priority, tag.weight);
        removeMarkerEffects(tag.other, tag.priority, tag.weight);
    }
    // A basic marker's row is the constraint's row and is dropped outright. Otherwise one row is
    // solved for the marker and substituted away, then discarded rather than stored back, which
    // removes the constraint from the tableau.
    auto it = m_rows.find(tag.marker);
    if (it != m_rows.end()) {
        m_rows.erase(it);
    } else {
        auto leaving = markerLeavingSymbol(tag.marker);
        if (!leaving.valid())
            throw std::logic_error("layout solver: a removed constraint's marker is nowhere");
        auto node = m_rows.extract(leaving);
        auto row = std::move(node.mapped());
        row->solveFor(leaving, tag.marker);
        substitute(tag.marker, *row);
    }
    optimize(*m_objective);
}

void Solver::addEditVariable(Variable variable, double priority, double weight)
{
    if (priority == required)
        throw std::invalid_argument("an edit variable cannot be required");
    if (m_edits.contains(variable.index))
        return;
    // An optional equality always has a subject (one of its two fresh errors has a negative
    // coefficient), so the id is always set. The edit starts out asking the variable to be 0.
    auto id = addConstraint(Expression { { Term { variable, 1.0 } }, 0.0 }, Relation::Equal, priority, weight);
    m_edits.emplace(variable.index, Edit { *id, m_constraints.at(*id), 0.0 });
}

void Solver::removeEditVariable(Variable variable)
{
    auto it = m_edits.find(variable.index);
    if (it == m_edits.end())
        return;
    removeConstraint(it->second.constraint);
    m_edits.erase(it);
}

void Solver::suggestValue(Variable variable, double value)
{
    auto it = m_edits.find(variable.index);
    if (it == m_edits.end())
        throw std::invalid_argument("a value suggested for a variable that is not edited");
    auto& edit = it->second;
    // Only the change from the last suggestion is applied: suggesting 10 after 4 shifts by 6. An
    // identical value returns before dualOptimize.
    double delta = value - edit.constant;
    if (delta == 0)
        return;
    edit.constant = value;
    // The edit's row is `variable - value = errorPlus - errorMinus`: a new value shifts whichever error is basic,
    // or every row the parametric error appears in.
    auto marker = m_rows.find(edit.tag.marker);
    if (marker != m_rows.end()) {
        if (marker->second->add(-delta) < 0)
            m_infeasible.push_back(marker->first);
    } else if (auto other = m_rows.find(edit.tag.other); other != m_rows.end()) {
        if (other->second->add(delta) < 0)
            m_infeasible.push_back(other->first);
    } else {
        for (auto& [symbol, row] : m_rows) {
            double coefficient = row->coefficientFor(edit.tag.marker);
            if (coefficient != 0 && row->add(delta * coefficient) < 0 && symbol.type != SymbolType::External)
                m_infeasible.push_back(symbol);
        }
    }
    dualOptimize();
}

} // namespace UI::layout
