// The key, text and accessibility steps of surface events, as the pointer dispatch calls them.
// They take nothing until the keyboard, text-input and accessibility code replaces them.
#include "navo/ui/frame/engine.h"

namespace navo::ui {

bool Engine::keyDownPhysical(const platform::SurfaceEvent&) { return false; }
void Engine::keyUp(const platform::SurfaceEvent&) {}
void Engine::forgetPositionKeys() {}
void Engine::textEvent(const platform::SurfaceEvent&) {}
void Engine::accessEvent(const platform::SurfaceEvent&) {}

}  // namespace navo::ui
