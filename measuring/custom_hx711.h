#pragma once

// The station's stoppable scale controller. (Filled in with the scale library.)
class custom_hx711 {
public:
    virtual ~custom_hx711() = default;
};
