#pragma once
#include <string>
#include <vector>

#include "gui/widgets/gui_element.h"

// What a person reads on a screen, element by element in drawing order: label
// texts, button captions, input contents (a masked password as one '*' per
// character) followed by the input's caption and the hint of its limits when
// shown, combo box previews followed by
// their caption, observer values, a plot's current reading with its mark
// when shown, and list rows. Empty labels and captions show
// nothing and are left out; an empty field still shows as an empty text.
// The first text of `focused` (the field, not its caption) stands in square brackets.
std::vector<std::string> screen_texts(const element_list& list, const gui_element* focused);

// The same texts joined by " | ".
std::string screen_text(const element_list& list, const gui_element* focused);
