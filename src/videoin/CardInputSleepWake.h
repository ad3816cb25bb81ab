#pragma once
// The Blackmagic device and the AJA channel that the input bridges hold for
// video across system sleep: let go before sleep (a card does not survive
// it with a capture open) and connected again after the wake through the
// bridge's recovery path, which rebuilds the session from scratch. Nothing
// else changes: the selection stays, and a wake with nothing saved does
// nothing.
//
//   CardInputSleepWake cards;
//   cards.bmdPrepareForSleep();       // before sleep (and ajaPrepareForSleep)
//   cards.bmdHandleSystemDidWake();   // after the wake's settle delay (and ajaHandleSystemDidWake)
//
// Main thread. The camera-source pickers of the meeting take this over
// when they arrive.

#include <QVariant>

#include <cstdint>

namespace mivo {

class CardInputSleepWake {
public:
    void bmdPrepareForSleep();
    void ajaPrepareForSleep();
    void bmdHandleSystemDidWake();
    void ajaHandleSystemDidWake();

    std::int64_t bmdSleepSavedPersistentID() const { return bmdSaved_; }
    const QVariant& ajaSleepSavedPersistentID() const { return ajaSaved_; }
    int ajaSleepSavedChannelIndex() const { return ajaSavedChannel_; }

private:
    std::int64_t bmdSaved_ = 0;
    QVariant ajaSaved_;
    int ajaSavedChannel_ = 0;
};

} // namespace mivo
