#pragma once
// The embedded audio of one ISO video output on the Audio tab: a header
// titled "<name> - <destination>" ("NDI" for network-named kinds, the
// destination's device name otherwise, "Select device" while the output has
// none) and "(Embedded Audio)", and while the embedded audio is not Off, two
// rows, left and right, sharing the output's one gain reduction and one
// delay (edited on the left row). Each row meters its side.

#include "ui/audio/AudioOutputControls.h"
#include "ui/audio/AudioTableStyles.h"

#include "streams/MISOStream.h"

#include <QWidget>

class QLabel;

namespace mivo::ui {

class EmbeddedAudioOutputsTable : public QWidget {
    Q_OBJECT
public:
    explicit EmbeddedAudioOutputsTable(MISOStreamPtr stream, QWidget* parent = nullptr);
    ~EmbeddedAudioOutputsTable() override;

    const MISOStreamPtr& stream() const { return stream_; }
    QString titleText() const;
    bool showTable() const { return showTable_; }
    void toggleShowTable();
    AudioTableCard* card() const { return card_; }
    bool hasBody() const;
    // Left row then right row (empty while the mode is Off).
    const std::vector<QWidget*>& rows() const { return rows_; }
    EmbeddedAudioGainPicker* gainPicker(int row) const;
    DelaySliderView* delayCell(int row) const;
    LevelGauge* meter(int row) const;
    // One meter tick now.
    void meterTick();

    static QString audioModeText(MISOAudioMode mode);

protected:
    // The meters are read only while the table is on screen.
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    void refresh();
    void rebuildRows();
    void clearRows();

    MISOStreamPtr stream_;
    // The stream's object the rows are bound to.
    EmbeddedAudioOutput audio_;
    bool showTable_ = true;
    AudioTableCard* card_ = nullptr;
    AudioTableBody* body_ = nullptr;
    QWidget* rowsHost_ = nullptr;
    QLabel* name_ = nullptr;
    QLabel* selectDevice_ = nullptr;
    std::vector<QWidget*> rows_;
    std::vector<EmbeddedAudioGainPicker*> gains_;
    std::vector<DelaySliderView*> delays_;
    std::vector<LevelGauge*> meters_;
    std::vector<QLabel*> modeTexts_;
    Timer meterTimer_;
    double lastUpdate_ = 0;
    std::vector<Subscription> watches_;
};

} // namespace mivo::ui
