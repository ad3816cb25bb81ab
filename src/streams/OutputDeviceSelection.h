#pragma once
// Which destination entry stands for an output's current object, and the
// operator's choice of another: the model under the output's destination
// pickers (the table's and the card's).
//
// The entries are the stream list's destinations in the library's order,
// titled by their device name (with " #<output index>" where several
// hardware entries share a name) and " (Offline)" for an unplugged device
// still in use. An entry another output holds (or that is blocked) cannot be
// chosen, except on the output whose selection it is; the library's reason
// for it ("In use as AJA Input") goes with it.
//
// The selection is the entry standing for the output's current object: each
// kind on its own entry (an NDI HX3 output on the NDI entry only where the
// list has no HX3 entry). An object no entry stands for (a new output that
// sends nowhere, a device gone from the list) is shown by its own name, or
// "None": a picker never names a destination the output does not use. Only
// the operator's choice of another entry asks the library for a new output
// object, named as the stream and at its current format; the stream then
// replaces its object. When the library makes none, or when the object is
// replaced from outside (a settings page, OSC, a stored channel relinked),
// the selection only follows the object: nothing is made again.

#include "misolib/StreamOutput.h"

#include <QString>
#include <QVariant>

#include <memory>
#include <optional>
#include <vector>

namespace mivo {

class MISOStream;
class StreamManagerModel;

// The entry a picker ends with while no SRT channel exists, which cannot be
// chosen: SRT destinations are made on a settings page, not in the picker.
inline constexpr const char* kNoSRTChannelsTitle = "No SRT channels: add them in Settings > NDI and SRT";

// One destination as a picker shows it.
struct OutputDestinationRow {
    QString title;
    bool available = true;
    std::optional<QString> reason; // for the tooltip
    QVariant key;                  // chooses this entry while the list holds it
    bool selected = false;
};

class OutputDeviceSelection {
public:
    OutputDeviceSelection(std::shared_ptr<MISOStream> stream, StreamManagerModel& model);

    std::shared_ptr<MISOStream> stream() const { return stream_.lock(); }

    // The destinations as the pickers show them, in the list's order (and,
    // without SRT channels, the entry that says where they are made).
    std::vector<OutputDestinationRow> rows() const;
    // Whether anything stands for the output's object (an abstract object
    // and an empty list have nothing: the pickers hide).
    bool hasSelection() const { return selected_ != nullptr; }
    // What the pickers show while the selection is no entry of the list: the
    // current object's title, or "None" when it has none; empty otherwise.
    QString unlistedTitle() const;
    // Matches the current object again (display only).
    void match();
    // The operator chose the entry of `key` (none when the list no longer holds it).
    void chooseKey(const QVariant& key);

    // The entry standing for the output's current object (the current object
    // itself when nothing stands for it; null for an abstract object and an
    // empty list).
    const MISOLibStreamOutputPtr& selected() const { return selected_; }
    // The operator chose `entry`: unless it is the selection already, the
    // library makes an output object for it and the stream takes it.
    void choose(MISOLibStreamOutputPtr entry);
    const std::vector<MISOLibStreamOutputPtr>& entries() const;
    // Output objects this selection had the library make.
    int objectsMade() const { return made_; }

    // The name shown for `entry` among `list` (pure).
    static QString displayName(const MISOLibStreamOutputPtr& entry, const std::vector<MISOLibStreamOutputPtr>& list);
    // The matching step for `current` in `list` (pure).
    static MISOLibStreamOutputPtr matchFor(const MISOLibStreamOutputPtr& current,
                                           const std::vector<MISOLibStreamOutputPtr>& list);

private:
    QString title(const MISOLibStreamOutputPtr& entry) const;
    bool isAvailable(const MISOLibStreamOutputPtr& entry) const;
    std::optional<QString> reason(const MISOLibStreamOutputPtr& entry) const;

    std::weak_ptr<MISOStream> stream_;
    StreamManagerModel& model_;
    MISOLibStreamOutputPtr selected_;
    int made_ = 0;
};

} // namespace mivo
