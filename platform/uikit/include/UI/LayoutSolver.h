#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace UI::layout {

// A linear constraint solver: an incremental simplex over equalities and inequalities, each either required
// or optional with a priority. Optional constraints are satisfied as well as the required ones allow, a higher
// priority strictly before any lower one (the objective is compared level by level, not summed with weights).
// Constraints and edit variables are added and removed one at a time; the tableau is kept between changes, so
// a layout pass after a small change costs a few pivots rather than a new solve.

struct Variable {
    std::uint32_t index { 0 };
    friend bool operator==(Variable, Variable) = default;
};

struct Term {
    Variable variable;
    double coefficient { 1 };
};

// sum(coefficient × variable) + constant.
struct Expression {
    std::vector<Term> terms;
    double constant { 0 };
};

enum class Relation { LessOrEqual, Equal, GreaterOrEqual };

// Priorities: `required` must hold; any other positive number is optional, higher first.
inline constexpr double required = std::numeric_limits<double>::infinity();

class Solver {
public:
    using ConstraintId = std::uint64_t;

    Solver();
    ~Solver();
    Solver(const Solver&) = delete;
    Solver& operator=(const Solver&) = delete;

    Variable newVariable();

    // `expression relation 0`. Empty when a required constraint conflicts with the required ones already
    // added (the solver is then as it was).
    // An optional constraint's `weight` scales its error within its priority: of two constraints of one
    // priority that cannot both hold, the heavier one holds.
    std::optional<ConstraintId> addConstraint(
        const Expression&, Relation, double priority = required, double weight = 1);
    void removeConstraint(ConstraintId);
    std::size_t constraintCount() const { return m_constraints.size(); }

    // An edit variable is held at its suggested value with an optional priority.
    void addEditVariable(Variable, double priority, double weight = 1);
    void removeEditVariable(Variable);
    bool hasEditVariable(Variable v) const { return m_edits.contains(v.index); }
    void suggestValue(Variable, double value);

    // The value of a variable in the current solution.
    double value(Variable) const;

private:
    enum class SymbolType : std::uint8_t { Invalid, External, Slack, Error, Dummy };
    struct Symbol {
        std::uint64_t id { 0 };
        SymbolType type { SymbolType::Invalid };
        bool valid() const { return type != SymbolType::Invalid; }
        friend bool operator<(Symbol a, Symbol b) { return a.id < b.id; }
        friend bool operator==(Symbol a, Symbol b) { return a.id == b.id; }
    };
    class Row;
    struct Tag {
        Symbol marker;
        Symbol other;
        double priority { required };
        double weight { 1 };
    };
    struct Edit {
        ConstraintId constraint;
        Tag tag;
        double constant { 0 };
    };
    // The objective: one row per optional priority, highest first.
    using Objective = std::vector<Row>;

    Symbol newSymbol(SymbolType);
    std::size_t levelFor(double priority);
    std::unique_ptr<Row> createRow(const Expression&, Relation, double priority, double weight, Tag&);
    Symbol chooseSubject(const Row&, const Tag&) const;
    bool addWithArtificialVariable(const Row&);
    void substitute(Symbol, const Row&);
    void optimize(Objective&);
    void dualOptimize();
    Symbol enteringSymbol(const Objective&) const;
    Symbol dualEnteringSymbol(const Row&) const;
    Symbol leavingSymbol(Symbol entering) const;
    Symbol markerLeavingSymbol(Symbol marker) const;
    void removeMarkerEffects(Symbol marker, double priority, double weight);
    void forget(const Tag&);

    std::uint64_t m_nextSymbol { 1 };
    std::uint32_t m_nextVariable { 0 };
    ConstraintId m_nextConstraint { 1 };
    std::vector<Symbol> m_variableSymbols;
    std::map<Symbol, std::unique_ptr<Row>> m_rows;
    std::unordered_map<ConstraintId, Tag> m_constraints;
    std::unordered_map<std::uint32_t, Edit> m_edits;
    std::vector<double> m_levels; // optional priorities in use, highest first
    std::unique_ptr<Objective> m_objective;
    std::unique_ptr<Objective> m_artificial;
    std::vector<Symbol> m_infeasible;
};

} // namespace UI::layout
