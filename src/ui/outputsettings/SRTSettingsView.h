#pragma once
// The SRT outputs settings page: the encoding profile row, the channel table
// (fixed columns, 52-point rows, a drawn header bar) and "Add Channel". Rows
// are keyed by channel and updated in place when the manager publishes, so a
// republish never replaces the field being typed in; every text field is
// taken on Return or on leaving it, never per keystroke; a refused entry is
// named under the table. The page is 1260 points wide at least: narrower,
// its host scrolls sideways.

#include "streams/srt/SRTChannelEditor.h"

#include <QWidget>

#include <map>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace mivo::ui {

class InfoPopoverIcon;

// One channel's row: its cells, filled from the channel except where the
// operator is typing.
class SRTChannelRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 52;
    SRTChannelRow(SRTSettingsModel& model, SRTChannelEditor channel, QWidget* parent = nullptr);
    void refresh();

    QLineEdit* nameField() const { return name_; }
    QLineEdit* streamIDField() const { return streamID_; }
    QLineEdit* addressField() const { return address_; }
    QLabel* listenerText() const { return listener_; }
    QLineEdit* portField() const { return port_; }
    QComboBox* modePicker() const { return mode_; }
    QLineEdit* latencyField() const { return latency_; }
    QComboBox* encryptionPicker() const { return encryption_; }
    QLineEdit* passphraseField() const { return passphrase_; }
    QToolButton* deleteButton() const { return delete_; }

private:
    // Address, port or latency, on Return or focus leaving.
    void commitConnectionField(QLineEdit* field);

    SRTSettingsModel& model_;
    SRTChannelEditor channel_;
    bool wasKeyed_ = false;
    QLineEdit* name_ = nullptr;
    QLineEdit* streamID_ = nullptr;
    QLineEdit* address_ = nullptr;
    QLabel* listener_ = nullptr;
    QLineEdit* port_ = nullptr;
    QComboBox* mode_ = nullptr;
    QLineEdit* latency_ = nullptr;
    QComboBox* encryption_ = nullptr;
    QLineEdit* passphrase_ = nullptr;
    QWidget* passphraseBlank_ = nullptr;
    QToolButton* delete_ = nullptr;
};

// The header bar drawn over the table's top.
class SRTTableColumnHeaderBar : public QWidget {
    Q_OBJECT
public:
    SRTTableColumnHeaderBar(SRTSettingsModel& model, QWidget* parent = nullptr);
    void setStreamIDTitle(const QString& title);
    InfoPopoverIcon* encryptionInfo() const { return encryptionInfo_; }
    InfoPopoverIcon* passphraseInfo() const { return passphraseInfo_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QLabel* streamIDTitle_ = nullptr;
    InfoPopoverIcon* encryptionInfo_ = nullptr;
    InfoPopoverIcon* passphraseInfo_ = nullptr;
};

class SRTSettingsView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kColumnWidth = 1210;
    static constexpr int kMinimumWidth = 1260;

    explicit SRTSettingsView(QWidget* parent = nullptr);
    ~SRTSettingsView() override;

    SRTSettingsModel& model() { return *model_; }
    // The row of the channel whose editor's key is `channel`.
    SRTChannelRow* rowFor(const void* channel) const;
    int rowCount() const { return int(rows_.size()); }
    QComboBox* profilePicker() const { return profile_; }
    QLabel* hevcWarning() const { return hevcWarning_; }
    QWidget* keyHints() const { return keyHints_; }
    QCheckBox* autoAcceptBox() const { return autoAccept_; }
    QLabel* messageLabel() const { return message_; }
    QPushButton* addButton() const { return add_; }
    SRTTableColumnHeaderBar* headerBar() const { return header_; }
    QWidget* table() const { return table_; }

private:
    void syncRows();
    void refreshProfile();

    std::unique_ptr<SRTSettingsModel> model_;
    QComboBox* profile_ = nullptr;
    QLabel* hevcWarning_ = nullptr;
    QWidget* keyHints_ = nullptr;
    QCheckBox* autoAccept_ = nullptr;
    QWidget* table_ = nullptr;
    QVBoxLayout* rowsLayout_ = nullptr;
    SRTTableColumnHeaderBar* header_ = nullptr;
    QLabel* message_ = nullptr;
    QPushButton* add_ = nullptr;
    std::map<const void*, SRTChannelRow*> rows_;
    Subscription outputsSub_, messageSub_, presetSub_;
};

} // namespace mivo::ui
