#pragma once

#include <QtQml/qqmlregistration.h>

#include <QQuickItem>

namespace pontil {

// Lays its child items out side by side at their implicit sizes and wraps
// them onto further lines at its width, as FlowRow decides. Its implicit
// width puts every item on one line; its implicit height is what its width
// needs. Invisible children take no room. Main thread only.
class FlowRowItem : public QQuickItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(FlowRow)
    Q_PROPERTY(qreal spacing READ spacing WRITE setSpacing NOTIFY spacingChanged)
    Q_PROPERTY(qreal lineSpacing READ lineSpacing WRITE setLineSpacing NOTIFY lineSpacingChanged)

  public:
    explicit FlowRowItem(QQuickItem* parent = nullptr);

    qreal spacing() const { return spacing_; }
    void setSpacing(qreal spacing);
    qreal lineSpacing() const { return lineSpacing_; }
    void setLineSpacing(qreal spacing);

  signals:
    void spacingChanged();
    void lineSpacingChanged();

  protected:
    void itemChange(ItemChange change, const ItemChangeData& data) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void updatePolish() override;
    void componentComplete() override;

  private:
    void follow(QQuickItem* child);

    qreal spacing_ = 0;
    qreal lineSpacing_ = 0;
};

}  // namespace pontil
