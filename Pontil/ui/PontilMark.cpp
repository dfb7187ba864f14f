#include "Pontil/ui/PontilMark.h"

#include <algorithm>

namespace pontil {

namespace {

// The outline in unit coordinates (u right, v down) of a 1 x 1 square. The
// blades mirror each other about u = 0.5; the arrows are cut out of the gap
// between them and are point-symmetric about (0.5, 0.68).
struct UnitOp {
    char op;  // 'M', 'L', 'C' or 'Z'
    double v[6];
};

constexpr UnitOp outline[] = {
    // Right blade: from the top beside the gap, out and down the outer side to
    // the sharp lower corner, back up the inner edge past the arrows.
    {'M', {0.52783, 0.00000}},
    {'C', {0.66000, 0.00000, 0.79049, 0.16000, 0.79049, 0.40000}},
    {'L', {0.79049, 1.00000}},
    {'C', {0.72000, 0.93000, 0.52783, 0.88000, 0.52783, 0.78000}},
    // Tail of the lower arrow.
    {'L', {0.52783, 0.74159}},
    {'L', {0.64000, 0.74159}},
    {'L', {0.64000, 0.69459}},
    {'L', {0.52783, 0.69459}},
    // Head of the upper arrow: its tip and single upper barb.
    {'L', {0.52783, 0.66459}},
    {'L', {0.68372, 0.66459}},
    {'L', {0.62000, 0.58816}},
    {'L', {0.60000, 0.61759}},
    {'L', {0.52783, 0.61759}},
    {'Z', {}},
    // Left blade: from its top down the inner edge past the arrows, out to the
    // lower corner and up the outer side.
    {'M', {0.47217, 0.00006}},
    // Tail of the upper arrow.
    {'L', {0.47217, 0.61759}},
    {'L', {0.36000, 0.61759}},
    {'L', {0.36000, 0.66459}},
    {'L', {0.47217, 0.66459}},
    // Head of the lower arrow: its tip and single lower barb.
    {'L', {0.47217, 0.69459}},
    {'L', {0.31901, 0.69459}},
    {'L', {0.38000, 0.77102}},
    {'L', {0.40000, 0.74159}},
    {'L', {0.47217, 0.74159}},
    {'L', {0.47217, 0.78000}},
    {'C', {0.47217, 0.88000, 0.28000, 0.93000, 0.20951, 1.00000}},
    {'L', {0.20951, 0.40000}},
    {'C', {0.20951, 0.16000, 0.34000, 0.00000, 0.47217, 0.00006}},
    {'Z', {}},
};

}  // namespace

VectorPath PontilMark::path(const Rect& rect) {
    const double s = std::max(0.0, std::min(rect.width, rect.height));
    const double x0 = rect.midX() - s / 2;
    const double y0 = rect.midY() - s / 2;
    auto at = [&](double u, double v) { return Point{x0 + s * u, y0 + s * v}; };
    VectorPath path;
    for (const UnitOp& op : outline) {
        const double* v = op.v;
        switch (op.op) {
            case 'M':
                path.moveTo(at(v[0], v[1]));
                break;
            case 'L':
                path.lineTo(at(v[0], v[1]));
                break;
            case 'C':
                path.cubicTo(at(v[0], v[1]), at(v[2], v[3]), at(v[4], v[5]));
                break;
            case 'Z':
                path.close();
                break;
        }
    }
    return path;
}

const LinearGradient& PontilMark::gradient() {
    static const LinearGradient g{{{Rgba::fromHex(0x00AFFF), 0}, {Rgba::fromHex(0x00EAFF), 1}},
                                  {0.20951, 1.0},
                                  {0.47217, 0.00006}};
    return g;
}

const LinearGradient& PontilMark::tile() {
    static const LinearGradient g{
        {{Rgba::fromHex(0xF6C101), 0}, {Rgba::fromHex(0xBB8C01), 1}}, {0.5, 0}, {0.5, 1}};
    return g;
}

Rect PontilMark::menuBarSquare(const Rect& destination) {
    constexpr double side = menuBarHeight;
    return {destination.midX() - side / 2, destination.minY(), side, side};
}

}  // namespace pontil
