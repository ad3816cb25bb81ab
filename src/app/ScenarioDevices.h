#pragma once
// Simulated SDI devices that a scenario plugs in and pulls out, and NDI
// sources it announces and withdraws: the meeting simulation keeps those
// events on its timeline and hands them here, and they reach the output
// library's simulated devices and its NDI discovery.

#include "mivosdk/sim/Scenario.h"

namespace mivo {

// Main thread. Skipped with a log line while the output library has no
// simulated SDI devices.
void applyScenarioDeviceEvent(const mivosdk::sim::ScenarioDeviceEvent& event);

} // namespace mivo
