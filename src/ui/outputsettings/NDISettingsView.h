#pragma once
// The NDI page: output mode with the HX3 controls, discovery groups and
// servers, allowed network interfaces (refreshed on the library's interface
// notification), multicast and the tally colours. It reads and writes the
// NDI user defaults through its model.

#include "ui/outputsettings/NDISettingsModel.h"

#include "core/NotificationCenter.h"

#include <QWidget>

#include <memory>

class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QSpinBox;
class QToolButton;
class QVBoxLayout;

namespace mivo::ui {

class ToggleSwitch;

class NDISettingsView : public QWidget {
    Q_OBJECT
public:
    explicit NDISettingsView(QWidget* parent = nullptr, std::shared_ptr<NDILibrary> library = nullptr);
    ~NDISettingsView() override;
    NDISettingsModel& model() { return *model_; }

    QWidget* hx3Controls() const { return hx3_; }
    QLabel* hevcWarning() const { return hevcWarning_; }
    QLineEdit* groupsField() const { return groups_; }
    QLabel* groupsWarning() const { return groupsWarning_; }
    QWidget* adapterList() const { return adapters_; }
    QSpinBox* bitrateField() const { return bitrate_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void rebuildAdapters();

    std::unique_ptr<NDISettingsModel> model_;
    QButtonGroup* mode_ = nullptr;
    QWidget* hx3_ = nullptr;
    ToggleSwitch* proxy_ = nullptr;
    QButtonGroup* codec_ = nullptr;
    QLabel* hevcWarning_ = nullptr;
    QButtonGroup* profile_ = nullptr;
    QWidget* profileBox_ = nullptr;
    QButtonGroup* bandwidth_ = nullptr;
    QWidget* bitrateRow_ = nullptr;
    QSpinBox* bitrate_ = nullptr;
    QLineEdit* groups_ = nullptr;
    QLabel* groupsWarning_ = nullptr;
    QLineEdit* discovery_ = nullptr;
    QWidget* adapters_ = nullptr;
    QVBoxLayout* adaptersLayout_ = nullptr;
    QCheckBox* multicast_ = nullptr;
    QCheckBox* tallyBorder_ = nullptr;
    QToolButton* programWell_ = nullptr;
    QToolButton* previewWell_ = nullptr;
    QToolButton* programReset_ = nullptr;
    QToolButton* previewReset_ = nullptr;
    Subscription interfacesSub_;
    Subscription interfaceNotification_;
};

} // namespace mivo::ui
