#include "Pontil/ui/FlowRow.h"

#include <limits>

namespace pontil {

std::vector<FlowRow::Line> FlowRow::lines(const std::vector<Size>& ideal, double maxWidth) const {
    std::vector<Line> lines;
    Line current;
    for (size_t i = 0; i < ideal.size(); ++i) {
        const Size& item = ideal[i];
        double gap = 0;
        if (!current.indices.empty()) {
            // Written so that a comparison with a NaN breaks the line too.
            if (!(current.width + spacing_ + item.width <= maxWidth)) {
                lines.push_back(std::move(current));
                current = Line{};
            } else {
                gap = spacing_;
            }
        }
        current.indices.push_back(i);
        current.width += item.width + gap;
        if (item.height > current.height) current.height = item.height;
    }
    if (!current.indices.empty()) lines.push_back(std::move(current));
    return lines;
}

FlowRow::Size FlowRow::sizeThatFits(const std::vector<Size>& ideal,
                                    std::optional<double> proposedWidth) const {
    const auto broken =
        lines(ideal, proposedWidth.value_or(std::numeric_limits<double>::infinity()));
    if (broken.empty()) return {};
    Size size;
    for (const Line& line : broken) {
        if (line.width > size.width) size.width = line.width;
        size.height += line.height;
    }
    size.height += lineSpacing_ * double(broken.size() - 1);
    return size;
}

std::vector<Rect> FlowRow::place(const std::vector<Size>& ideal, const Rect& bounds) const {
    std::vector<Rect> frames(ideal.size());
    double y = bounds.minY();
    for (const Line& line : lines(ideal, bounds.width)) {
        double x = bounds.minX();
        for (size_t i : line.indices) {
            const Size& item = ideal[i];
            frames[i] = {x, y + (line.height - item.height) / 2, item.width, item.height};
            x += item.width + spacing_;
        }
        y += line.height + lineSpacing_;
    }
    return frames;
}

}  // namespace pontil
