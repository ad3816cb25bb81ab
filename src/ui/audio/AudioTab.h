#pragma once
// The Audio page of the main window. Its header opens the device selection
// sheet for the side on show ("Add Output Devices" / "Update Output
// Devices"), and collapses or expands every device table at once; below it
// sits the side's pane.
//
// The outputs side is always there. The inputs side (its pane, its chosen
// count, its warning banners and its sheet) joins through `setInputsSide`;
// only then does the Inputs/Outputs selector appear, kept in the user
// default "audioTabSelectedView" (0 inputs, 1 outputs, 1 when unset). Until
// then the tab shows the outputs whatever that default holds, and never
// writes it.

#include "ui/audio/AudioDeviceSheet.h"

#include "core/Observable.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QPushButton;
class QStackedLayout;

namespace mivo {
class MISOAudioManager;
}

namespace mivo::ui {

class ViewArrangementSelection;

struct AudioTabInputsSide {
    std::function<QWidget*(QWidget* parent)> makePane;
    std::function<int()> selectedCount;
    // Calls the action whenever the count may have changed.
    std::function<std::vector<Subscription>(std::function<void()>)> watchCount;
    // The warning banners, centred between the header and the pane; none: no banners.
    std::function<QWidget*(QWidget* parent)> makeBanners;
    std::function<DeviceSheetSide()> sheetSide;
};

class AudioTab : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kSelectedViewKey = "audioTabSelectedView";

    explicit AudioTab(MISOAudioManager& manager, QWidget* parent = nullptr);
    ~AudioTab() override;

    // Process-wide: tabs made afterwards have the inputs side (none removes it).
    static void setInputsSide(std::optional<AudioTabInputsSide> side);
    static bool hasInputsSide();
    // The inputs side's warning banners when the side brings none of its
    // own (talkback supplies them; empty: none).
    static void setInputsBanners(std::function<QWidget*(QWidget* parent)> make);

    AudioTabViews sideOnShow() const;
    // "Add"/"Update" for the side on show.
    QString deviceButtonLabel() const;
    QPushButton* deviceButton() const { return deviceButton_; }
    QPushButton* collapseAllButton() const { return collapseAll_; }
    QPushButton* expandAllButton() const { return expandAll_; }
    // Null without an inputs side.
    ViewArrangementSelection* selector() const { return selector_; }
    QWidget* pane() const { return pane_; }
    // Null unless the inputs side is on show and has banners.
    QWidget* banners() const { return banners_; }
    // The sheet open now, or null.
    CombinedAudioDeviceSheet* deviceSheet() const { return sheet_; }
    // What the device button does (opens the sheet window-modally).
    CombinedAudioDeviceSheet* openDeviceSheet();

private:
    void showSide();
    void refreshButton();

    MISOAudioManager& manager_;
    std::optional<AudioTabInputsSide> inputs_;
    QPushButton* deviceButton_ = nullptr;
    QPushButton* collapseAll_ = nullptr;
    QPushButton* expandAll_ = nullptr;
    ViewArrangementSelection* selector_ = nullptr;
    QWidget* paneHost_ = nullptr;
    QWidget* pane_ = nullptr;
    QWidget* banners_ = nullptr;
    QPointer<CombinedAudioDeviceSheet> sheet_;
    std::optional<AudioTabViews> shown_;
    std::vector<Subscription> watches_;
};

// Supplies the main window's Audio page (the audio manager's tab).
void installAudioTab();

} // namespace mivo::ui
