#include "Pontil/ui/qml/HiddenWindows.h"

#include <malloc.h>

#include <QQuickWindow>
#include <QThreadPool>

namespace pontil {

void releaseWhileHidden(QQuickWindow& window) {
    // A window kept for its next show would otherwise hold all of it, and
    // its render thread, for the rest of the program's life.
    window.setPersistentGraphics(false);
    window.setPersistentSceneGraph(false);
    QObject::connect(&window, &QWindow::visibleChanged, &window, [&window](bool visible) {
        if (visible) return;
        window.releaseResources();
        // Image scaling and conversion ran on the shared pool; its threads
        // would idle on for half a minute. This does not wait: while any
        // task still runs or waits, no thread ends here, and the idle ones
        // end on their own after that half minute.
        QThreadPool::globalInstance()->waitForDone(0);
        // What the scene graph and its thread freed stays with the process
        // until the heap is trimmed.
        malloc_trim(0);
    });
}

}  // namespace pontil
