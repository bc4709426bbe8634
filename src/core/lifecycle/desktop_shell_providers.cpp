/*
 * Creates the compact-mode flag as a state cell that starts false.
 */
#include "core/lifecycle/desktop_shell_providers.h"

namespace lumivane {

const Provider<StateCell<bool>> compactModeProvider { "compactMode",
    [](ServiceRegistry&) { return std::make_unique<StateCell<bool>>(false); } };

} // namespace lumivane
