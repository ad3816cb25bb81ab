#pragma once
// The format pickers of an output: `FormatPicker` in the table and
// `FillingFormatPicker` on the card. Both offer the formats the output's
// current object offers, by the library's own names, and follow the object
// when the destination changes (a new object is read from then on).
//
// A format the object marks unavailable is disabled with its reason as
// tooltip, in both forms. While the output records, the table picker is
// disabled with "Recording must be stopped to change this setting." and the
// card's other formats are disabled too. A choice sets the object's format
// and the stream's (which restarts its subscription and lets a recording
// start a new file). The card's caption carries a hint symbol, with the
// hardware notice on hover, while the object's list is restricted by its
// hardware. Both refresh on the library's "outputs changed" and "AJA card
// state changed" notifications.

#include "ui/controls/CustomPicker.h"
#include "ui/outputs/PickerSupport.h"

#include "streams/OutputEngine.h"

#include "core/Observable.h"

#include <functional>
#include <memory>
#include <vector>

namespace mivo {
class MISOLibStreamOutput;
class MISOStream;
} // namespace mivo

namespace mivo::ui {

class InfoPopoverIcon;

struct FormatEntry {
    MISOLibStreamResolution format;
    bool enabled = true;
    std::optional<QString> reason;
};

struct FormatLayout {
    std::vector<FormatEntry> entries;
    int tableSelected = -1; // the table's entry, -1 for none
    int cardSelected = 0;   // the card's position (the first when none matches)
    // The output's own format when the list does not offer it (a size kept
    // from elsewhere): the card shows its name, with no entry selected,
    // rather than the first entry's, which the output is not sending.
    std::optional<QString> unlisted;
};

// Pure but for the output object's answers.
FormatLayout formatLayout(const MISOLibStreamOutput& output, bool recording);
QVariant formatKey(const MISOLibStreamResolution& format);

inline const QString kHardwareFormatsNotice =
    QStringLiteral("Change the configuration of your AJA hardware in AJA Control Panel to see other resolutions/framerates");

// Rebinds to each new output object of the stream and follows its format,
// the recording lock and the library's notifications.
class FormatPickerBinding {
public:
    FormatPickerBinding(std::shared_ptr<MISOStream> stream, QObject* context, std::function<void()> changed,
                        std::function<void(const MISOLibStreamResolution&)> objectFormatChanged);
    std::shared_ptr<MISOLibStreamOutput> output() const;
    std::shared_ptr<MISOStream> stream() const { return stream_.lock(); }

private:
    void bind();
    std::weak_ptr<MISOStream> stream_;
    QObject* context_;
    std::function<void()> changed_;
    std::function<void(const MISOLibStreamResolution&)> objectFormatChanged_;
    std::vector<Subscription> fixed_;
    Subscription objectFormat_;
};

class FormatPicker : public QWidget {
    Q_OBJECT
public:
    FormatPicker(std::shared_ptr<MISOStream> stream, bool showLabel, QWidget* parent = nullptr);
    ~FormatPicker() override;
    TablePicker* picker() const { return picker_; }
    void refresh();

private:
    TablePicker* picker_ = nullptr;
    FormatLayout layout_;
    std::unique_ptr<FormatPickerBinding> binding_;
};

class FillingFormatPicker : public QWidget {
    Q_OBJECT
public:
    FillingFormatPicker(std::shared_ptr<MISOStream> stream, bool showLabel, QWidget* parent = nullptr);
    ~FillingFormatPicker() override;
    CustomPicker* picker() const { return picker_; }
    // The hint symbol of the caption (shown while the hardware restricts the list).
    InfoPopoverIcon* hint() const { return hint_; }
    void refresh();

private:
    CustomPicker* picker_ = nullptr;
    InfoPopoverIcon* hint_ = nullptr;
    FormatLayout layout_;
    std::unique_ptr<FormatPickerBinding> binding_;
};

} // namespace mivo::ui
