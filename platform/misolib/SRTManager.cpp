/*
 * Keeps the ordered list of SRT channels as one observable value. Each edit copies the list,
 * changes the copy and assigns it back, since only an assignment reaches the observers. The
 * constructor's own subscription turns those assignments into a destinations report.
 */
#include "misolib/SRTManager.h"

#include "misolib/OutputDefaults.h"

#include <algorithm>

namespace mivo {

MISOLibSRTManager::MISOLibSRTManager()
    : destinationsReport_(outputs.observe([](const auto&, const auto&) { MISOLibOutputDefaults::reportDestinationsChanged(); }))
{
}
MISOLibSRTManager::~MISOLibSRTManager() = default;

void MISOLibSRTManager::addOutput(MISOLibSRTOutputPtr output)
{
    if (!output)
        return;
    MISOLibSRTOutputList list = outputs.get();
    list.push_back(std::move(output));
    outputs.set(std::move(list));
}

void MISOLibSRTManager::removeOutput(MISOLibSRTOutputPtr output)
{
    // Taken by value: the caller may pass an element of the list being replaced.
    MISOLibSRTOutputList list = outputs.get();
    // Compares the shared pointers, not names, so a second channel of the same name stays.
    auto it = std::find(list.begin(), list.end(), output);
    if (it == list.end())
        return;
    list.erase(it);
    outputs.set(std::move(list));
    // Destroyed only after the shorter list is published, so observers have already let go of it.
    output->output().destroy();
}

void MISOLibSRTManager::renameOutput(const MISOLibSRTOutputPtr& output, const QString& deviceName)
{
    if (!output || output->deviceName() == deviceName)
        return;
    output->output().setDeviceName(deviceName);
    MISOLibOutputDefaults::reportDestinationDetailsChanged();
}

void MISOLibSRTManager::destroyAllOutputs()
{
    // This copy keeps the channels alive through the loop once the published list is empty.
    const MISOLibSRTOutputList list = outputs.get();
    outputs.set({});
    for (const auto& o : list)
        o->output().destroy();
}

MISOLibSRTOutputPtr MISOLibSRTManager::firstOutputWithDeviceName(const QString& deviceName) const
{
    for (const auto& o : outputs.get())
        if (o->deviceName() == deviceName)
            return o;
    return nullptr;
}

} // namespace mivo
