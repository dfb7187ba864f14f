// A second X client for the desktop tests: a small window that starts a
// file drag (XDND) when pressed, as a file manager does.
//
//   drag_source FILE X Y
//
// Prints "READY" once the window is shown at (X, Y) and "DRAG ENDED <action>"
// when a drag is over (0: ignored, 1: copied).
#include <QDrag>
#include <QGuiApplication>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QRasterWindow>
#include <QTimer>
#include <QUrl>
#include <cstdio>

namespace {

class DragSource : public QRasterWindow {
  public:
    explicit DragSource(QUrl file) : file_(std::move(file)) {}

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(QRect(QPoint(0, 0), size()), QColor(0x30, 0x60, 0xA0));
        painter.setPen(Qt::white);
        painter.drawText(QRect(QPoint(0, 0), size()), Qt::AlignCenter, file_.fileName());
    }
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton) return;
        auto* drag = new QDrag(this);
        auto* data = new QMimeData;
        data->setUrls({file_});
        drag->setMimeData(data);
        const Qt::DropAction action = drag->exec(Qt::CopyAction);
        std::printf("DRAG ENDED %d\n", int(action));
        std::fflush(stdout);
    }

  private:
    QUrl file_;
};

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: drag_source FILE X Y\n");
        return 2;
    }
    DragSource window(QUrl::fromLocalFile(QString::fromLocal8Bit(argv[1])));
    window.setTitle(QStringLiteral("drag-source"));
    window.setGeometry(std::atoi(argv[2]), std::atoi(argv[3]), 160, 120);
    window.show();
    QTimer::singleShot(0, [] {
        std::printf("READY\n");
        std::fflush(stdout);
    });
    return app.exec();
}
