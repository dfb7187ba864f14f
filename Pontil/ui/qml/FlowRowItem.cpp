#include "Pontil/ui/qml/FlowRowItem.h"

#include <vector>

#include "Pontil/ui/FlowRow.h"

namespace pontil {

FlowRowItem::FlowRowItem(QQuickItem* parent) : QQuickItem(parent) {}

void FlowRowItem::setSpacing(qreal spacing) {
    if (spacing == spacing_) return;
    spacing_ = spacing;
    emit spacingChanged();
    polish();
}

void FlowRowItem::setLineSpacing(qreal spacing) {
    if (spacing == lineSpacing_) return;
    lineSpacing_ = spacing;
    emit lineSpacingChanged();
    polish();
}

void FlowRowItem::follow(QQuickItem* child) {
    // A child's implicit size is its ideal size: follow every change of it.
    connect(child, &QQuickItem::implicitWidthChanged, this, &QQuickItem::polish,
            Qt::UniqueConnection);
    connect(child, &QQuickItem::implicitHeightChanged, this, &QQuickItem::polish,
            Qt::UniqueConnection);
    connect(child, &QQuickItem::visibleChanged, this, &QQuickItem::polish, Qt::UniqueConnection);
}

void FlowRowItem::itemChange(ItemChange change, const ItemChangeData& data) {
    if (change == ItemChildAddedChange) {
        follow(data.item);
        polish();
    } else if (change == ItemChildRemovedChange) {
        disconnect(data.item, nullptr, this, nullptr);
        polish();
    }
    QQuickItem::itemChange(change, data);
}

void FlowRowItem::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size()) polish();
}

void FlowRowItem::componentComplete() {
    QQuickItem::componentComplete();
    polish();
}

void FlowRowItem::updatePolish() {
    std::vector<QQuickItem*> items;
    std::vector<FlowRow::Size> ideal;
    for (QQuickItem* child : childItems()) {
        if (!child->isVisible()) continue;
        items.push_back(child);
        ideal.push_back({child->implicitWidth(), child->implicitHeight()});
    }
    const FlowRow flow(spacing_, lineSpacing_);
    // The implicit width is the one-line width; setting it first lets a
    // width that follows it settle before the height is measured.
    setImplicitWidth(flow.sizeThatFits(ideal, std::nullopt).width);
    setImplicitHeight(flow.sizeThatFits(ideal, width()).height);
    const auto frames = flow.place(ideal, {0, 0, width(), height()});
    for (size_t i = 0; i < items.size(); ++i) {
        const Rect& f = frames[i];
        items[i]->setPosition({f.x, f.y});
        items[i]->setSize({f.width, f.height});
    }
}

}  // namespace pontil
