#pragma once
// The formats an output offers and the operator's choice of one: the model
// under the output's format pickers (the table's and the card's). It offers
// the formats the output's current object offers, by the library's own
// names, and follows the object when the destination changes (a new object
// is read from then on).
//
// A format the object marks unavailable carries its reason. A choice sets
// the object's format and the stream's (which restarts its subscription and
// lets a recording start a new file). Whether the object's list is
// restricted by its hardware is told too. Main thread only.

#include "misolib/Resolution.h"

#include "core/Observable.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace mivo {

class MISOStream;

struct OutputFormatEntry {
    QString name;
    QString key; // tells formats apart (two may share a name)
    bool enabled = true;
    std::optional<QString> reason;
};

struct OutputFormatLayout {
    std::vector<OutputFormatEntry> entries;
    int tableSelected = -1; // the selected entry, -1 for none (both forms)
    // The output's own format when the list does not offer it (a size kept
    // from elsewhere): the card shows its name, with no entry selected,
    // rather than the first entry's, which the output is not sending.
    std::optional<QString> unlisted;
    // The object's list is restricted by its hardware.
    bool restrictedByHardware = false;
};

class OutputFormatChoice {
public:
    // `changed` runs whenever the layout may differ: the stream replaced its
    // object, the object's format changed, the destinations or a card's
    // channels changed. With `streamFollowsObject`, a format the object
    // takes from anyone is set on the stream too.
    OutputFormatChoice(std::shared_ptr<MISOStream> stream, std::function<void()> changed, bool streamFollowsObject);
    ~OutputFormatChoice();
    OutputFormatChoice(const OutputFormatChoice&) = delete;
    OutputFormatChoice& operator=(const OutputFormatChoice&) = delete;

    std::shared_ptr<MISOStream> stream() const { return stream_.lock(); }
    // The object's formats; all are disabled while `recording`. Empty without an object.
    OutputFormatLayout layout(bool recording) const;
    // Sets the format of `key` on the object and the stream (nothing when the
    // object no longer offers it).
    void choose(const QString& key);

private:
    void bind();
    std::weak_ptr<MISOStream> stream_;
    std::function<void()> changed_;
    bool streamFollowsObject_;
    std::vector<Subscription> fixed_;
    Subscription objectFormat_;
};

// The default format of new outputs as the settings row picks it: the
// formats offered, by name, over the library's stored default. A default the
// list lacks is on no entry (-1) and still named.
class DefaultFormatMenu {
public:
    explicit DefaultFormatMenu(std::vector<MISOLibStreamResolution> options) : options_(std::move(options)) {}

    std::vector<QString> names() const;
    Observable<MISOLibStreamResolution>& property() const;
    MISOLibStreamResolution formatAt(int index) const { return options_.at(std::size_t(index)); }
    int indexOf(const MISOLibStreamResolution& format) const;
    static QString nameOf(const MISOLibStreamResolution& format) { return format.displayName; }

private:
    std::vector<MISOLibStreamResolution> options_;
};

} // namespace mivo
