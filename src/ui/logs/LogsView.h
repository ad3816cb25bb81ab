#pragma once
// The log viewer: the in-memory log filtered by level and group, following
// new lines, with Clear and Save. Shown in log windows and as the Logs page
// of the settings window.

#include "core/Logging.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QPushButton;
class QTableView;
class QToolButton;

namespace mivo {

class LogFilterModel;

class LogsView : public QWidget {
    Q_OBJECT
public:
    // `group`: the window's group filter (none: all groups); `scrollToLatest`:
    // whether the list follows new lines.
    LogsView(MOSCLoggingModel& log, std::optional<MOSCLogGroup> group, bool scrollToLatest,
             QWidget* parent = nullptr);
    ~LogsView() override;

    // The lines the list shows, in log order (changes still being gathered
    // are applied first).
    std::vector<const MOSCLoggingMessage*> filteredMessages() const;
    // The name the save dialog proposes.
    static QString defaultLogFileName();
    // The saved file's text: every line of the log, whatever this view shows.
    QString buildLogFileContents() const;
    // Asks for a location and writes the log there. Cancelling does nothing.
    void saveLogsToFile();
    // Writes the log to `path` (as saveLogsToFile does once a location is chosen).
    bool saveLogsToPath(const QString& path) const;

    // Picks the file to save to: given the proposed name, returns a path, or
    // an empty text when the operator cancels. The default runs a save dialog.
    using SavePathChooser = std::function<QString(QWidget* parent, const QString& proposedName)>;
    void setSavePathChooser(SavePathChooser chooser) { chooser_ = std::move(chooser); }

    std::optional<MOSCLogGroup> group() const;
    void setGroup(std::optional<MOSCLogGroup> group);
    bool scrollToLatestLog() const { return scrollToLatest_; }
    void setScrollToLatestLog(bool on);

    LogFilterModel& filterModel() const { return *filter_; }
    QTableView* table() const { return table_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void buildUi();
    void syncLevelPicker();
    void syncGroupButtons();
    void onBatchApplied(int linesAddedToLog);
    void copySelection();

    QPointer<MOSCLoggingModel> log_;
    LogFilterModel* filter_ = nullptr;
    bool scrollToLatest_ = true;
    bool shownOnce_ = false;
    SavePathChooser chooser_;

    QTableView* table_ = nullptr;
    QComboBox* levelPicker_ = nullptr;
    QButtonGroup* groupButtons_ = nullptr;
    QCheckBox* followBox_ = nullptr;
};

// The Logs page of the settings window: all groups, following new lines.
QWidget* makeLogsSettingsPage(QWidget* parent = nullptr);

} // namespace mivo
