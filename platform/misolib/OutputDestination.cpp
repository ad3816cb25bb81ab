#include "misolib/OutputDestination.h"

#include "misolib/OutputSink.h"

namespace mivo {

MISOLibOutputDestination::~MISOLibOutputDestination() = default;

QVariant MISOLibOutputDestination::valueForKey(const QString& key) const
{
    if (key == QLatin1String("persistentID"))
        return QVariant::fromValue<qulonglong>(persistentID());
    return {};
}

std::unique_ptr<OutputSink> MISOLibOutputDestination::makeSink() { return std::make_unique<CountingSink>(); }

} // namespace mivo
