#pragma once

#include "Pontil/panel/MenuPanelPlan.h"

namespace pontil {

class AppModel;

// The menu panel's input copied out of the application model: what the
// panel's plan decides from. Main thread only (it reads the model).
struct PanelSnapshot {
    static MenuPanelPlan::Input of(const AppModel& model);
};

}  // namespace pontil
