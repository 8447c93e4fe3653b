#pragma once
#include "Tarnwick/engine/Safety.h"

#include <string>

namespace tarnwick::monitor {

// One process in plain words, as the inspector shows it.
struct ProcessExplanation {
    std::string what; // what the process is
    std::string who;  // who or what started it
    std::string loss; // what happens when it is quit
    engine::Safety safety = engine::Safety::safe;
    bool canQuit = false; // whether the application offers to quit it

    friend bool operator==(const ProcessExplanation&, const ProcessExplanation&) = default;
};

} // namespace tarnwick::monitor
