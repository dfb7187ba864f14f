#include "PontilKit/messages/ScreenEdge.h"

namespace pontil {

namespace {

double unit(double r) {
    return r <= 0 ? 0 : (r > 1 ? 1 : r);
}

}  // namespace

std::string_view ScreenEdge::rawValue() const {
    switch (v_) {
        case left:
            return "left";
        case right:
            return "right";
        case top:
            return "top";
        case bottom:
            return "bottom";
    }
    return "left";
}

std::optional<ScreenEdge> ScreenEdge::fromRawValue(std::string_view raw) {
    for (Value v : allCases)
        if (ScreenEdge(v).rawValue() == raw) return ScreenEdge(v);
    return std::nullopt;
}

ScreenEdge ScreenEdge::opposite() const {
    switch (v_) {
        case left:
            return right;
        case right:
            return left;
        case top:
            return bottom;
        case bottom:
            return top;
    }
    return right;
}

double ScreenEdge::position(double x, double y, double minX, double minY, double maxX,
                            double maxY) const {
    if (v_ == left || v_ == right) return minY < maxY ? unit((y - minY) / (maxY - minY)) : 0.5;
    return minX < maxX ? unit((x - minX) / (maxX - minX)) : 0.5;
}

ScreenEdge::Point ScreenEdge::point(double fraction, double minX, double minY, double maxX,
                                    double maxY, double inset) const {
    double t = unit(fraction);
    switch (v_) {
        case left:
            return {minX + inset, minY + t * (maxY - minY)};
        case right:
            return {maxX - inset, minY + t * (maxY - minY)};
        case top:
            return {minX + t * (maxX - minX), minY + inset};
        case bottom:
            return {minX + t * (maxX - minX), maxY - inset};
    }
    return {minX, minY};
}

bool ScreenEdge::reached(double x, double y, double minX, double minY, double maxX,
                         double maxY) const {
    switch (v_) {
        case left:
            return x <= minX;
        case right:
            return x >= maxX;
        case top:
            return y <= minY;
        case bottom:
            return y >= maxY;
    }
    return false;
}

}  // namespace pontil
