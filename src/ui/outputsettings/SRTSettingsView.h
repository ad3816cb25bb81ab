#pragma once
// The SRT outputs settings page: the encoding profile row, the channel table
// (fixed columns, 52-point rows, a drawn header bar) and "Add Channel". Rows
// are keyed by channel and updated in place when the manager publishes, so a
// republish never replaces the field being typed in; every text field is
// taken on Return or on leaving it, never per keystroke; a refused entry is
// named under the table. At 1260 points and wider the columns have their set
// widths; narrower (a 1350-point screen's settings window), the text columns
// give up room down to what their titles and values need, so every column
// shows without scrolling sideways.

#include "streams/srt/SRTChannelEditor.h"

#include <QWidget>

#include <array>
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

// The nine columns' widths in points (the last the delete button's).
using SRTColumnWidths = std::array<int, 9>;
// The set widths, for a table of 1210 points.
inline constexpr SRTColumnWidths kSRTColumnWidths{180, 220, 150, 80, 120, 90, 140, 180, 25};
// The columns' widths in `room` points: the set widths where they fit;
// else each column past its `least` gives up a share of what is missing, in
// proportion to what it has beyond its least.
SRTColumnWidths srtColumnWidths(int room, const SRTColumnWidths& least);

// One channel's row: its cells, filled from the channel except where the
// operator is typing.
class SRTChannelRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 52;
    SRTChannelRow(SRTSettingsModel& model, SRTChannelEditor channel, QWidget* parent = nullptr);
    void refresh();
    void setColumnWidths(const SRTColumnWidths& widths);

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
    std::array<QWidget*, 9> cells_{};
    std::array<QWidget*, 9> contents_{};
};

// The header bar drawn over the table's top.
class SRTTableColumnHeaderBar : public QWidget {
    Q_OBJECT
public:
    SRTTableColumnHeaderBar(SRTSettingsModel& model, QWidget* parent = nullptr);
    void setStreamIDTitle(const QString& title);
    void setColumnWidths(const SRTColumnWidths& widths);
    // The least width of each column: its title (and information mark) whole.
    SRTColumnWidths leastWidths() const;
    InfoPopoverIcon* encryptionInfo() const { return encryptionInfo_; }
    InfoPopoverIcon* passphraseInfo() const { return passphraseInfo_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QLabel* streamIDTitle_ = nullptr;
    InfoPopoverIcon* encryptionInfo_ = nullptr;
    InfoPopoverIcon* passphraseInfo_ = nullptr;
    std::array<QWidget*, 8> cells_{};
};

class SRTSettingsView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kColumnWidth = 1210;
    // The width at which the columns have their set widths.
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
    const SRTColumnWidths& columnWidths() const { return widths_; }

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    SRTColumnWidths leastWidths() const;
    void fitColumns();
    void syncRows();
    void refreshProfile();

    std::unique_ptr<SRTSettingsModel> model_;
    QComboBox* profile_ = nullptr;
    QLabel* hevcWarning_ = nullptr;
    QWidget* keyHints_ = nullptr;
    QCheckBox* autoAccept_ = nullptr;
    QWidget* column_ = nullptr;
    QWidget* table_ = nullptr;
    QVBoxLayout* rowsLayout_ = nullptr;
    SRTColumnWidths widths_ = kSRTColumnWidths;
    SRTColumnWidths least_ = kSRTColumnWidths;
    SRTTableColumnHeaderBar* header_ = nullptr;
    QLabel* message_ = nullptr;
    QPushButton* add_ = nullptr;
    std::map<const void*, SRTChannelRow*> rows_;
    Subscription outputsSub_, messageSub_, presetSub_;
};

} // namespace mivo::ui
