#pragma once

// Whether this program may place its own top-level windows. X11 (and the
// offscreen platform) honour a move; a Wayland compositor places top-level
// windows itself and ignores the request, so callers leave it alone there.
namespace TopLevelPlacement {

bool selfPlacementHonoured();

// Tests: force an answer (1 yes, 0 no); -1 asks the platform again.
void setSelfPlacementOverrideForTesting(int value);

} // namespace TopLevelPlacement
