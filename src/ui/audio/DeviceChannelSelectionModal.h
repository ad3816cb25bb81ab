#pragma once
// The sheet in which the operator ticks which channels of one device show in
// its table. It edits a working copy the table hands it; the table's own
// save action stores it. Channels that carry an active route (inputs) are
// marked and locked, and "Deselect all" leaves them ticked. "Save" needs at
// least one ticked channel.

#include "ui/audio/AudioDeviceCheckbox.h"

#include <QDialog>

#include "core/Observable.h"

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class QCheckBox;
class QPushButton;

namespace mivo::ui {

class DeviceChannelSelectionModal : public QDialog {
    Q_OBJECT
public:
    static constexpr int kWidth = 500;
    static constexpr int kHeight = 400;

    DeviceChannelSelectionModal(QString deviceName, AudioTabViews viewType, int channelCount,
                                std::vector<bool>* tempChannelVisibility,
                                std::optional<std::set<int>> activeChannelIndices, std::function<void()> cancelAction,
                                std::function<void()> saveAction, QWidget* parent = nullptr);

    QString title() const;
    const std::vector<QCheckBox*>& boxes() const { return boxes_; }
    // Null when its action was not given.
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* saveButton() const { return save_; }
    QPushButton* selectAllButton() const { return selectAll_; }
    QPushButton* deselectAllButton() const { return deselectAll_; }

    void selectAll();
    void deselectAll();

private:
    void refresh();
    bool active(int i) const { return active_ && active_->count(i); }

    QString deviceName_;
    AudioTabViews viewType_;
    int channelCount_;
    std::vector<bool>* working_;
    std::optional<std::set<int>> active_;
    std::vector<QCheckBox*> boxes_;
    // One tick per channel, each bound to its box and copied into the
    // working list as it changes.
    std::vector<std::unique_ptr<Observable<bool>>> ticks_;
    std::vector<Subscription> ticksWatch_;
    QPushButton* cancel_ = nullptr;
    QPushButton* save_ = nullptr;
    QPushButton* selectAll_ = nullptr;
    QPushButton* deselectAll_ = nullptr;
};

} // namespace mivo::ui
