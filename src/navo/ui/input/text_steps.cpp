// The text-editor steps of pointer presses, as the pointer dispatch calls them (the text-selection
// steps are in frame/selectable.cpp). They take nothing until the text editor replaces them.
#include "navo/ui/frame/engine.h"

namespace navo::ui {

void Engine::editorPress(State*, Modifiers, int, int) {}
void Engine::editorDragEnd(State*) {}

}  // namespace navo::ui
