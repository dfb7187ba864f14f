#pragma once

class QQuickWindow;

namespace pontil {

// Makes `window` give back what it draws with whenever it hides: its scene
// graph, textures and graphics context go, the shared pool's threads that
// drew its images end unless a task still runs or waits there, and the heap
// freed with them returns to the system. The next show builds them again
// from the items, which stay. Main thread only.
void releaseWhileHidden(QQuickWindow& window);

}  // namespace pontil
