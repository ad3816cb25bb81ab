/*
 * Forwards both label lookups to the library's gain helper, so no texts are kept here.
 */
#include "audio/outputs/AudioGainLabels.h"

#include "misolib/AudioTypes.h"

namespace mivo {

QStringList audioGainReductionLabels() { return MISOLibAudioChannelGainHelper::allLabels(); }

QString audioGainReductionLabel(unsigned gain) { return MISOLibAudioChannelGainHelper::label(int(gain)); }

} // namespace mivo
