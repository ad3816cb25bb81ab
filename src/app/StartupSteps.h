#pragma once
// The fixed order in which the program comes up and goes down.
//
// Every subsystem's start-up and shut-down call has its place in one of the
// step functions of StartupSteps.cpp; add a subsystem's calls to the step
// that names it rather than anywhere else, so that the order stays the one
// written here. Tests check the step names against the expected order.

#include <QString>

#include <functional>
#include <vector>

namespace mivo {

class Application;

struct NamedStep {
    QString name;
    std::function<void()> run;
};

// The services everything else needs (clock, defaults, log, notifications,
// process flags, workspace), made before the first step.
void createCoreServices();
// Start-up, strictly in order, every step unconditional.
std::vector<NamedStep> startupSteps(Application& app);
// The managers whose `registerMessages` runs in the registration step, in order.
std::vector<NamedStep> registerMessagesSteps(Application& app);
// Shut-down, in order.
std::vector<NamedStep> shutdownSteps(Application& app);

} // namespace mivo
