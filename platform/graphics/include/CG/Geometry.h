/*
 * Plain value types for 2-D geometry in double-precision points. Rect keeps its origin and size as
 * given, so width or height may be negative. The min/max accessors normalise that, and isEmpty
 * counts it as empty. AffineTransform maps (x, y) to (a·x + c·y + tx, b·x + d·y + ty), and concat
 * chains two transforms in the order they apply.
 */
#pragma once

#include <algorithm>
#include <cmath>
#include <compare>

namespace CG {

using Float = double;

struct Point {
    Float x { 0 };
    Float y { 0 };
    bool operator==(const Point&) const = default;
};

struct Size {
    Float width { 0 };
    Float height { 0 };
    bool operator==(const Size&) const = default;
};

struct Rect {
    Point origin;
    Size size;

    constexpr Rect() = default;
    constexpr Rect(Point o, Size s)
        : origin(o)
        , size(s)
    {
    }
    constexpr Rect(Float x, Float y, Float w, Float h)
        : origin { x, y }
        , size { w, h }
    {
    }
    static Rect zero() { return {}; }

    Float x() const { return origin.x; }
    Float y() const { return origin.y; }
    Float width() const { return size.width; }
    Float height() const { return size.height; }
    // For origin (20, 0) and size (−10, 5), minX is 10 and maxX is 20.
    Float minX() const { return std::min(origin.x, origin.x + size.width); }
    Float minY() const { return std::min(origin.y, origin.y + size.height); }
    Float maxX() const { return std::max(origin.x, origin.x + size.width); }
    Float maxY() const { return std::max(origin.y, origin.y + size.height); }
    Float midX() const { return origin.x + size.width / 2; }
    Float midY() const { return origin.y + size.height / 2; }
    bool isEmpty() const { return size.width <= 0 || size.height <= 0; }

    // The rectangle is half-open: points on the min edges are inside and points on the max edges
    // are not, so two rects sharing an edge never both contain a point.
    bool contains(Point p) const { return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY(); }
    Rect offsetBy(Float dx, Float dy) const { return { origin.x + dx, origin.y + dy, size.width, size.height }; }
    Rect insetBy(Float dx, Float dy) const
    {
        // Positive insets shrink every side. Insets over half the size give a negative width or
        // height, which isEmpty reports.
        return { origin.x + dx, origin.y + dy, size.width - 2 * dx, size.height - 2 * dy };
    }
    Rect intersection(const Rect& o) const
    {
        Float x0 = std::max(minX(), o.minX()), y0 = std::max(minY(), o.minY());
        Float x1 = std::min(maxX(), o.maxX()), y1 = std::min(maxY(), o.maxY());
        // Touching or separate rects give the zero rect; (0, 0, 10, 10) with (5, 5, 10, 10) gives
        // (5, 5, 5, 5).
        if (x1 <= x0 || y1 <= y0)
            return {};
        return { x0, y0, x1 - x0, y1 - y0 };
    }
    // Rects that only share an edge do not intersect.
    bool intersects(const Rect& o) const { return !intersection(o).isEmpty(); }

    bool operator==(const Rect&) const = default;
};

struct EdgeInsets {
    Float top { 0 }, left { 0 }, bottom { 0 }, right { 0 };
    bool operator==(const EdgeInsets&) const = default;
};

// a b 0 / c d 0 / tx ty 1, as the phone platform's 2-D transform.
struct AffineTransform {
    Float a { 1 }, b { 0 }, c { 0 }, d { 1 }, tx { 0 }, ty { 0 };

    static AffineTransform identity() { return {}; }
    static AffineTransform rotation(Float radians)
    {
        // Positive radians turn +x toward +y: at π/2, (1, 0) maps to (0, 1).
        return { std::cos(radians), std::sin(radians), -std::sin(radians), std::cos(radians), 0, 0 };
    }
    static AffineTransform scale(Float sx, Float sy) { return { sx, 0, 0, sy, 0, 0 }; }
    static AffineTransform translation(Float tx, Float ty) { return { 1, 0, 0, 1, tx, ty }; }
    bool isIdentity() const { return *this == AffineTransform {}; }
    // this, then `then`.
    AffineTransform concat(const AffineTransform& t) const
    {
        // The row-vector product this × t. translation(5, 0).concat(scale(2, 2)) sends (1, 0)
        // first to (6, 0), then to (12, 0).
        return { a * t.a + b * t.c, a * t.b + b * t.d, c * t.a + d * t.c, c * t.b + d * t.d, tx * t.a + ty * t.c + t.tx,
            tx * t.b + ty * t.d + t.ty };
    }
    Point apply(Point p) const { return { a * p.x + c * p.y + tx, b * p.x + d * p.y + ty }; }
    bool operator==(const AffineTransform&) const = default;
};

} // namespace CG
