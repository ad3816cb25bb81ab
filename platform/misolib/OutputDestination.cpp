/*
 * Fallbacks for destinations that override nothing: audio support follows the capability flags,
 * persistentID is the one key answered, and a start gets a fresh CountingSink owned by the caller.
 */
#include "misolib/OutputDestination.h"

#include "misolib/OutputSink.h"

#include "core/media/MediaTypes.h"

namespace mivo {

MISOLibOutputDestination::~MISOLibOutputDestination() = default;

bool MISOLibOutputDestination::acceptsAudio() const
{
    return has(media::AcceptsAudio);
}

QVariant MISOLibOutputDestination::valueForKey(const QString& key) const
{
    if (key == QLatin1String("persistentID"))
        return QVariant::fromValue<qulonglong>(persistentID());
    return {};
}

std::unique_ptr<OutputSink> MISOLibOutputDestination::makeSink() { return std::make_unique<CountingSink>(); }

} // namespace mivo
