// The inner text of an element subtree: the texts of its visible text elements in tree order,
// joined by single spaces. Used as an accessible name and as a label when none is given.
#pragma once

#include <string>

namespace navo::ui {

struct Node;

std::string innerText(const Node* n);

}  // namespace navo::ui
