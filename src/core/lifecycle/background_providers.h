#pragma once

#include "core/lifecycle/mobile_background_service.h"
#include "core/lifecycle/wakelock_service.h"
#include "core/registry/service_registry.h"

namespace lumivane {

// Created disabled; disposal releases the lock.
extern const Provider<WakelockService> wakelockServiceProvider;
// Disposal stops the foreground task.
extern const Provider<MobileBackgroundService> mobileBackgroundServiceProvider;

} // namespace lumivane
