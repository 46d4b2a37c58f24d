// The drag and drop steps of surface events, as the pointer dispatch calls them. They take
// nothing until the element-drag, data-drag and file-drop code replaces them.
#include "navo/ui/frame/engine.h"

namespace navo::ui {

bool Engine::fileDrag(float, float) { return false; }
bool Engine::fileDrop(const std::vector<std::string>&, float, float) { return false; }
bool Engine::dataDragOver(platform::DataDragEvent*, float, float) { return false; }
void Engine::clearDataOver() {}
bool Engine::dataDrop(platform::DataDragEvent*, float, float) { return false; }
void Engine::dragMove(float, float) {}
bool Engine::dragEnd() { return false; }
uint64_t Engine::pressDraggerFor(const std::vector<uint64_t>&, State*) { return 0; }
bool Engine::elementDragged(State*) { return false; }
void Engine::blurDrags() {}

}  // namespace navo::ui
