#pragma once
// The inputs pane of the Audio tab: while at least one input is chosen, the
// header block (column labels, the latch and ducking rows); below it one
// table per chosen input, grouped in the three source sections ("Linux
// Audio Devices", "Hardware Audio Sources", "NDI Audio Sources", each shown
// only with inputs and foldable by its title). The header of a table that
// has scrolled past the top floats over the scroll area; each table's
// channel-visibility sheet opens from the shared table state.
//
// The pane keeps only view state (folded sections, the header strip's height,
// the open sheet's working copy); routes, latches and visibility belong to
// the models. Main thread only.

#include "ui/audio/inputs/AudioInputsTable.h"
#include "ui/audio/DeviceChannelSelectionModal.h"

#include "audio/outputs/DeviceOrdering.h"

#include <QPointer>
#include <QWidget>

#include <optional>
#include <set>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace mivo::ui {

class AudioInputColumnHeaders;
class AudioInputDuckingRow;
class AudioInputTalkToOutputRow;
class DeviceChannelSelectionModal;

// Which table's header floats, given each table's top in the scroll area's
// visible coordinates: the greatest top at or above 0, when it is above -1.
std::optional<std::size_t> floatingHeaderIndex(const std::vector<double>& tops);

class AudioInputCategoryHeader : public QWidget {
    Q_OBJECT
public:
    AudioInputCategoryHeader(DeviceCategory category, bool isCollapsed, std::function<void()> onToggle,
                             QWidget* parent = nullptr);
    DeviceCategory category() const { return category_; }

protected:
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    DeviceCategory category_;
    std::function<void()> onToggle_;
};

class AudioInputsView : public QWidget {
    Q_OBJECT
public:
    static constexpr double kInitialHeaderHeight = 100;

    explicit AudioInputsView(QWidget* parent = nullptr);
    ~AudioInputsView() override;

    // Null while no input is chosen.
    QWidget* headerBlock() const { return headerBlock_; }
    AudioInputColumnHeaders* columnHeaders() const { return columns_; }
    AudioInputTalkToOutputRow* latchRow() const { return latch_; }
    AudioInputDuckingRow* duckingRow() const { return ducking_; }
    QScrollArea* scrollArea() const { return scroll_; }
    // What the pane says while no input is chosen.
    QLabel* emptyHint() const { return emptyHint_; }
    static constexpr const char* kEmptyHintText =
        "No input devices are chosen. Click \"Add Input Devices\" to choose the devices whose audio goes into the "
        "meeting or to talkback.";
    const std::vector<AudioInputCategoryHeader*>& sectionHeaders() const { return sections_; }
    const std::vector<AudioInputsTable*>& tables() const { return tables_; }
    // Null while no header floats.
    AudioInputSectionHeader* floatingHeader() const { return floating_; }
    DeviceChannelSelectionModal* channelSheet() const { return sheet_; }
    Observable<double>& headerHeight() { return headerHeight_; }
    void toggleCategory(DeviceCategory category);
    // Places the floating header for the current scroll position.
    void updateFloatingHeader();

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void rebuild();
    void scrollToTop(const audioin::AudioInputDevice::Ptr& device);
    void scrollToWidget(QWidget* w);
    void presentSheet();

    std::set<DeviceCategory> collapsedCategories_;
    Observable<double> headerHeight_{kInitialHeaderHeight};
    QVBoxLayout* column_ = nullptr;
    QWidget* headerBlock_ = nullptr;
    AudioInputColumnHeaders* columns_ = nullptr;
    AudioInputTalkToOutputRow* latch_ = nullptr;
    AudioInputDuckingRow* ducking_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QLabel* emptyHint_ = nullptr;
    QWidget* content_ = nullptr;
    std::vector<AudioInputCategoryHeader*> sections_;
    std::vector<AudioInputsTable*> tables_;
    AudioInputSectionHeader* floating_ = nullptr;
    audioin::AudioInputDevice::Ptr floatingDevice_;
    QPointer<DeviceChannelSelectionModal> sheet_;
    std::vector<bool> tempChannelVisibility_;
    std::vector<Subscription> watches_;
};

} // namespace mivo::ui
