// The value rules of the number input, apart from its elements so they can be driven directly.
#pragma once

#include <string>
#include <string_view>

namespace navo::ui {

struct NumberField {
  double* value;
  double min, max, step;
  std::string& text;  // the text shown in the field

  // Sets the value from a candidate (clamped, rounded to the step's decimals); true when it changed.
  bool set(double x);
  // Text typed into the field: taken when it parses and lies within the range; the text stays.
  bool typed(std::string_view t);
  // A stepper button or Up/Down: the value moves by delta and the text shows it formatted.
  bool stepBy(double delta);
  // Focus left the field: the text shows the value formatted.
  void blur();
};

}  // namespace navo::ui
