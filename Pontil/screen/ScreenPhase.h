#pragma once

namespace pontil {

// Where a screen viewer is: nothing shown, waiting for the first picture,
// live, or ended by the other side.
enum class ScreenPhase { idle, waiting, live, ended };

}  // namespace pontil
