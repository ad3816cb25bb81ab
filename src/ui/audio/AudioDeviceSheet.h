#pragma once
// The device selection sheet of the Audio tab: which devices a side of the
// tab works with. Each section (the sound server's devices; on the inputs
// side also hardware and NDI sources) lists its devices in the side's order
// with a drag handle and a tick-box row. Ticks are pending edits that "Add"
// or "Update" applies; the "Sort by:" picker and drag reorders act on the
// side's owner at once, whatever happens to the sheet later.
//
// A side is described, not built in: `DeviceSheetSide` gives the sections
// and what the sheet's controls do, so the inputs side plugs in without a
// change here. `outputsSheetSide` is the outputs' description.

#include "ui/audio/AudioDeviceCheckbox.h"

#include "audio/outputs/DeviceOrdering.h"

#include "core/Observable.h"

#include <QDialog>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class QComboBox;
class QListWidget;
class QPushButton;
class QVBoxLayout;

namespace mivo {
class MISOAudioManager;
}

namespace mivo::ui {

struct DeviceSheetItem {
    QString identity; // the key of its pending edit
    QString name;     // what a manual order is committed by
    // The row (a tick box bound to the item's pending edit).
    std::function<QWidget*(Observable<bool>& selected, QWidget* parent)> makeRow;
};

struct DeviceSheetSection {
    QString title;
    DeviceCategory category = DeviceCategory::macOS;
    std::vector<DeviceSheetItem> items; // in the side's order
};

struct DeviceSheetSide {
    AudioTabViews side = AudioTabViews::outputs;
    std::function<std::vector<DeviceSheetSection>()> sections;
    // Calls the action whenever the sections or the selection may have changed.
    std::function<std::vector<Subscription>(std::function<void()>)> watch;
    std::function<bool(const QString& identity)> isSelected;
    std::function<bool()> hasSelection;
    std::function<DeviceSortOrder()> sortOrder;
    std::function<void(DeviceSortOrder)> setSort;
    std::function<void(const QStringList& names, DeviceCategory category)> commitManualOrder;
    // The pending edits, applied on "Add"/"Update".
    std::function<void(const std::map<QString, bool>& edits)> apply;
};

// The sound server's output devices, committed to the audio manager's lister.
DeviceSheetSide outputsSheetSide(MISOAudioManager& manager);

class CombinedAudioDeviceSheet : public QDialog {
    Q_OBJECT
public:
    static constexpr int kWidth = 600;
    static constexpr int kHeight = 500;

    explicit CombinedAudioDeviceSheet(DeviceSheetSide side, QWidget* parent = nullptr);

    const DeviceSheetSide& side() const { return side_; }
    QString title() const;
    QComboBox* sortPicker() const { return sort_; }
    QPushButton* confirmButton() const { return confirm_; }
    QPushButton* cancelButton() const { return cancel_; }
    // One list per section, in section order.
    const std::vector<QListWidget*>& lists() const { return lists_; }
    std::vector<QString> sectionTitles() const;
    const std::map<QString, bool>& pendingEdits() const { return pending_; }
    // The tick of an identity: the pending edit, else the selection.
    bool isTicked(const QString& identity) const;
    void setTicked(const QString& identity, bool wanted);
    // The property a row's box is bound to, showing isTicked; the operator's
    // ticks on it are the pending edits.
    Observable<bool>& tick(const QString& identity);

    // Rebuilds the sections from the side (also after a change of the lists).
    void rebuild();

private:
    void commitOrder(std::size_t section);
    void apply();

    DeviceSheetSide side_;
    std::map<QString, bool> pending_;
    struct Tick {
        std::unique_ptr<Observable<bool>> value;
        Subscription watch;
    };
    std::map<QString, Tick> ticks_;
    QComboBox* sort_ = nullptr;
    QPushButton* confirm_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QWidget* sectionsHost_ = nullptr;
    QVBoxLayout* sectionsLayout_ = nullptr;
    std::vector<QListWidget*> lists_;
    std::vector<DeviceSheetSection> sections_;
    std::vector<Subscription> watches_;
    bool rebuildQueued_ = false;
};

} // namespace mivo::ui
