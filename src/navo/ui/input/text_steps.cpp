// The text-selection and text-editor steps of pointer presses, as the pointer dispatch calls
// them. They take nothing until selectable text and the text editor replace them.
#include "navo/ui/frame/engine.h"

namespace navo::ui {

bool Engine::selectingText() { return false; }
bool Engine::pressTextSelection(State*, int, float, float) { return false; }
void Engine::moveTextSelection() {}
void Engine::stopTextSelection() {}
void Engine::editorPress(State*, Modifiers, int, int) {}
void Engine::editorDragEnd(State*) {}

}  // namespace navo::ui
