#pragma once
// The format pickers of an output: `FormatPicker` in the table and
// `FillingFormatPicker` on the card, each over an `OutputFormatChoice` (what
// the output offers, shows and takes). Only the table's picker has the
// stream follow a format set on the object from anywhere.
//
// A format the object marks unavailable is disabled with its reason as
// tooltip, in both forms. While the output records, the table picker is
// disabled with "Recording must be stopped to change this setting." and the
// card's other formats are disabled too. The card's caption carries a hint
// symbol, with the hardware notice on hover, while the object's list is
// restricted by its hardware. Both refresh on the library's "outputs
// changed" and "AJA card state changed" notifications.

#include "ui/controls/CustomPicker.h"
#include "ui/outputs/PickerSupport.h"

#include "streams/OutputFormatChoice.h"

#include "core/Observable.h"

#include <functional>
#include <memory>
#include <vector>

namespace mivo::ui {

class InfoPopoverIcon;

inline const QString kHardwareFormatsNotice =
    QStringLiteral("Change the configuration of your AJA hardware in AJA Control Panel to see other resolutions/framerates");

// The choice of a picker's stream, redrawn by `changed` on its changes and on
// the recording lock's (while `context` lives).
std::unique_ptr<OutputFormatChoice> formatChoiceFor(std::shared_ptr<MISOStream> stream, QObject* context,
                                                    std::function<void()> changed, bool streamFollowsObject,
                                                    std::vector<Subscription>& watches);

class FormatPicker : public QWidget {
    Q_OBJECT
public:
    FormatPicker(std::shared_ptr<MISOStream> stream, bool showLabel, QWidget* parent = nullptr);
    ~FormatPicker() override;
    TablePicker* picker() const { return picker_; }
    void refresh();

private:
    TablePicker* picker_ = nullptr;
    OutputFormatLayout layout_;
    std::unique_ptr<OutputFormatChoice> choice_;
    std::vector<Subscription> watches_;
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
    OutputFormatLayout layout_;
    std::unique_ptr<OutputFormatChoice> choice_;
    std::vector<Subscription> watches_;
};

} // namespace mivo::ui
