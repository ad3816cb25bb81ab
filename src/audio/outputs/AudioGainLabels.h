#pragma once
// The names of an output channel's gain reductions, as the Audio tab's
// pickers and live texts show them ("0 dB", ..., "Mute"), by position.

#include <QString>
#include <QStringList>

namespace mivo {

QStringList audioGainReductionLabels();
// The name of gain reduction `gain`.
QString audioGainReductionLabel(unsigned gain);

} // namespace mivo
