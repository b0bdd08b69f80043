/*
 * A (section, row) pair in which item is the same field as row; the defaulted comparison orders by
 * section first, then row.
 */
#pragma once

#include <compare>

namespace NS {

struct IndexPath {
    int section { 0 };
    int row { 0 };

    static IndexPath indexPathForRow(int row, int section) { return { section, row }; }
    static IndexPath indexPathForItem(int item, int section) { return { section, item }; }
    int item() const { return row; }

    auto operator<=>(const IndexPath&) const = default;
};

} // namespace NS
