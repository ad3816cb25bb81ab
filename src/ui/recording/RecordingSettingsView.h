#pragma once
// The "Recording" page of the settings window: whether new outputs join the
// selection, the output folder with its free space and the low-disk
// threshold, the file-name prefix and suffix with a live preview, the
// container, codec, bitrate and recorder buffer. What the recorders are
// given at the start is locked while a recording runs.

#include "ui/shell/ControlBindings.h"

#include "core/Observable.h"
#include "recording/RecordingSettings.h"

#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QToolButton;

namespace mivo {
class RecordingManager;
class RecordingSettings;
} // namespace mivo

namespace mivo::ui {

inline constexpr const char* kRecordingLockTooltip = "Recording must be stopped to change this setting.";

// "Available space", a refresh button and "<free> of <total>".
class DiskSpaceView : public QWidget {
    Q_OBJECT
public:
    explicit DiskSpaceView(RecordingSettings& settings, QWidget* parent = nullptr);
    static QString byteText(std::uint64_t bytes);
    // Secondary without figures; red under 5 %, orange under 15 %, else green.
    static QColor spaceColor(std::uint64_t available, std::uint64_t total);
    QLabel* freeLabel() const { return free_; }
    QLabel* totalLabel() const { return total_; }
    QToolButton* refreshButton() const { return refresh_; }

private:
    void refresh();
    RecordingSettings& settings_;
    QLabel* free_ = nullptr;
    QLabel* total_ = nullptr;
    QToolButton* refresh_ = nullptr;
    std::vector<Subscription> subscriptions_;
};

class RecordingSettingsView : public QWidget {
    Q_OBJECT
public:
    RecordingSettingsView(RecordingSettings& settings, RecordingManager& manager, QWidget* parent = nullptr);

    bool isRecording() const;
    QString previewFileName() const;
    // The folder chooser (replaced by tests); none when cancelled.
    std::function<std::optional<QString>()> chooseDirectory;
    void browseForDirectory();

    // The controls, for tests.
    QCheckBox* autoSelectToggle() const { return autoSelect_; }
    QLabel* directoryLabel() const { return directory_; }
    QLabel* directoryErrorLabel() const { return directoryError_; }
    QPushButton* browseButton() const { return browse_; }
    QToolButton* showInFileManagerButton() const { return reveal_; }
    QLineEdit* lowDiskField() const { return lowDisk_; }
    QLineEdit* prefixField() const { return prefix_; }
    QLineEdit* suffixField() const { return suffix_; }
    QLabel* previewLabel() const { return preview_; }
    QComboBox* formatPicker() const { return format_; }
    QComboBox* codecPicker() const { return codec_; }
    QWidget* bitrateRow() const { return bitrateRow_; }
    QLineEdit* bitrateField() const { return bitrate_; }
    QWidget* bufferBlock() const { return bufferBlock_; }
    QSlider* bufferSlider() const { return buffer_; }
    QLabel* bufferLabel() const { return bufferValue_; }
    DiskSpaceView* diskSpace() const { return disk_; }

    // Writes a slider position into the settings, rounding halves away from zero.
    void setPipelineDepthFromSlider(double value);

protected:
    void showEvent(QShowEvent*) override;

private:
    void refresh();
    void lock(QWidget* control);

    RecordingSettings& settings_;
    RecordingManager& manager_;
    QCheckBox* autoSelect_ = nullptr;
    QLabel* directory_ = nullptr;
    QLabel* directoryError_ = nullptr;
    QPushButton* browse_ = nullptr;
    QToolButton* reveal_ = nullptr;
    DiskSpaceView* disk_ = nullptr;
    QLineEdit* lowDisk_ = nullptr;
    QLineEdit* prefix_ = nullptr;
    QLineEdit* suffix_ = nullptr;
    QLabel* preview_ = nullptr;
    QComboBox* format_ = nullptr;
    QComboBox* codec_ = nullptr;
    BoundControl<RecordingVideoCodec>* codecBinding_ = nullptr;
    QWidget* bitrateRow_ = nullptr;
    QLineEdit* bitrate_ = nullptr;
    QWidget* bufferBlock_ = nullptr;
    QSlider* buffer_ = nullptr;
    QLabel* bufferValue_ = nullptr;
    std::vector<QWidget*> locked_;
    std::vector<Subscription> subscriptions_;
};

} // namespace mivo::ui
