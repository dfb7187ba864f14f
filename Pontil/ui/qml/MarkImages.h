#pragma once

#include <QBrush>
#include <QIcon>
#include <QImage>
#include <QRectF>

class QPainter;

namespace pontil {

// The brand mark drawn with QPainter: on its own, as the app glyph, and as
// the status-bar image.
class MarkImages {
  public:
    // Fills the mark fitted into `rect` with `brush` (non-zero rule).
    static void paintMark(QPainter& painter, const QRectF& rect, const QBrush& brush);
    // The mark in its cyan gradient, placed for the square the mark fills.
    static QBrush gradientBrush(const QRectF& rect);

    // The app glyph filling the square `rect`: the gold tile with continuous
    // corners of 0.26 of its side and the cyan mark in the middle 0.66.
    static void paintGlyph(QPainter& painter, const QRectF& rect);
    static QImage glyphImage(qreal size, qreal devicePixelRatio = 1);
    // The glyph as a window and application icon, drawn afresh at each size.
    static QIcon glyphIcon();

    // The status-bar picture: the mark alone in opaque `ink` (black for a
    // template) in the 16 x 16 square at the top of `destination`, centred
    // across it. Returns false and draws nothing without an active painter.
    static bool paintMenuBar(QPainter* painter, const QRectF& destination,
                             const QColor& ink = Qt::black);
    // A 10 x 16 point image of it; its "Description" is "Pontil".
    static QImage menuBarImage(qreal devicePixelRatio = 1, const QColor& ink = Qt::black);
};

}  // namespace pontil
