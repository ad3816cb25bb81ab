#pragma once
// What the per-output pickers share: the caption under a card's picker, the
// recording lock, and the table form's native picker (a QComboBox in the
// table picker style whose entries the owner replaces whenever they change,
// reporting the chosen position through `activated`).
//
// Every picker comes in two forms over one set of rules: the table's native
// picker and the card's full-width CustomPicker with its caption. Both read
// the stream and its models live and write only through the stream's own
// operations or the stream list's.

#include <QColor>
#include <QComboBox>
#include <QIcon>
#include <QString>
#include <QVariant>

#include <memory>
#include <optional>
#include <vector>

class QLabel;

namespace mivo {
class MISOStream;
}

namespace mivo::ui {

inline const QString kRecordingLockTooltip = QStringLiteral("Recording must be stopped to change this setting.");

// Whether the stream is being recorded to disk (its destination and format are locked).
bool isStreamRecording(const MISOStream& stream);

// The grey caption under a card's picker.
QLabel* pickerCaption(const QString& text, QWidget* parent);
// `control` with the caption under it (when `showLabel`), in one column.
QWidget* withCaption(QWidget* control, const QString& caption, bool showLabel, QWidget* parent);

struct TablePickerEntry {
    QString title;
    bool enabled = true;
    std::optional<QString> toolTip;
    std::optional<QColor> color; // a title colour of its own (grey placeholders, offline participants)
    QIcon icon;
    bool prompt = false; // the program's own words ("Select Participant"), never a name
};

inline TablePickerEntry tableEntry(const QString& title, bool enabled = true)
{
    TablePickerEntry e;
    e.title = title;
    e.enabled = enabled;
    return e;
}

// The table form: entries replaced as a whole, the selected position set
// (-1 shows no entry), the choice reported through `activated`. In a narrow
// column the choice ends in "…" and its tooltip carries it whole.
class TablePicker : public QComboBox {
    Q_OBJECT
public:
    explicit TablePicker(const QString& title, QWidget* parent = nullptr);
    void setEntries(const std::vector<TablePickerEntry>& entries, int selected);
    const std::vector<TablePickerEntry>& entries() const { return entries_; }
    // The width at which the choice shown now is painted whole.
    int widthToShowWhole() const;
    // Whether it shows a prompt (an entry marked so, or nothing chosen).
    bool showsPrompt() const;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    QRect textRoom() const;
    int textWidth(const QString& text) const;
    void refreshCutTip();

    std::vector<TablePickerEntry> entries_;
    QString cutTip_; // the tooltip set for a cut choice, empty when none is
};

} // namespace mivo::ui
