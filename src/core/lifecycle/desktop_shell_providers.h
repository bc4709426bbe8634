#pragma once

#include "core/registry/service_registry.h"
#include "core/utils/notifier.h"

namespace lumivane {

// Whether the window is in compact mode (480 × 480, on top); false at start, not saved.
extern const Provider<StateCell<bool>> compactModeProvider;

} // namespace lumivane
