#include "Pontil/ui/Lucide.h"

#include <algorithm>
#include <utility>

#include "Pontil/ui/LucideOutlines.h"

namespace pontil {

const std::array<Lucide, Lucide::count>& Lucide::allCases() {
    static const std::array<Lucide, count> cases = []<size_t... i>(std::index_sequence<i...>) {
        return std::array<Lucide, count>{Lucide(static_cast<Value>(i))...};
    }
    (std::make_index_sequence<count>());
    return cases;
}

std::optional<Lucide> Lucide::fromIndex(int index) {
    if (index < 0 || index >= count) return std::nullopt;
    return Lucide(static_cast<Value>(index));
}

std::optional<Lucide> Lucide::fromRawValue(std::string_view raw) {
    // The names are sorted, so a binary search finds the exact match.
    auto it =
        std::lower_bound(lucideOutlines.begin(), lucideOutlines.end(), raw,
                         [](const LucideOutline& o, std::string_view n) { return o.name < n; });
    if (it == lucideOutlines.end() || it->name != raw) return std::nullopt;
    return Lucide(static_cast<Value>(it - lucideOutlines.begin()));
}

std::string_view Lucide::rawValue() const {
    return lucideOutlines[v_].name;
}

VectorPath Lucide::path() const {
    VectorPath path;
    for (const LucideOp& op : lucideOutlines[v_].ops) {
        const double* v = op.v;
        switch (op.op) {
            case 'M':
                path.moveTo({v[0], v[1]});
                break;
            case 'L':
                path.lineTo({v[0], v[1]});
                break;
            case 'C':
                path.cubicTo({v[0], v[1]}, {v[2], v[3]}, {v[4], v[5]});
                break;
            case 'Z':
                path.close();
                break;
        }
    }
    return path;
}

bool Lucide::isSolid() const {
    return v_ == pause || v_ == play || v_ == skipBack || v_ == skipForward || v_ == zap;
}

double Lucide::lineWidth(int fontWeight) {
    switch (fontWeight) {
        case FontWeight::thin:
        case FontWeight::ultraLight:
        case FontWeight::light:
            return 1.5;
        case FontWeight::medium:
            return 2.15;
        case FontWeight::semibold:
            return 2.3;
        case FontWeight::bold:
        case FontWeight::heavy:
        case FontWeight::black:
            return 2.6;
        default:
            return 2.0;  // regular, and any custom weight
    }
}

}  // namespace pontil
