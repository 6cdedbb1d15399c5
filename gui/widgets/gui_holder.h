#pragma once
#include <memory>
#include <utility>

#include "gui/widgets/gui_element.h"

// Draws nothing. Owns what other elements of its list point into (a record
// whose strings labels show) for exactly as long as the list holds it.
class gui_holder : public gui_element {
public:
    explicit gui_holder(std::shared_ptr<const void> owned) : held(std::move(owned)) {}
    void render_element() override {}

private:
    std::shared_ptr<const void> held;
};
