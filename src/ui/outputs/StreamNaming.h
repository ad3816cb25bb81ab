#pragma once
// Renaming an output from its title views: the naming rule (trimmed, made
// unique among the outputs, case-sensitive, the empty name allowed) and the
// confirmation asked before an output that sends under its name (NDI)
// restarts under a new one.

#include <QPointer>
#include <QString>

#include <functional>

class QMessageBox;
class QWidget;

namespace mivo {
class MISOStream;
class StreamManagerModel;
} // namespace mivo

namespace mivo::ui {

// The name `typed` becomes for `stream`: trimmed, then made unique among the
// other outputs of `model` (" (2)", " (3)", ...).
QString streamNameFor(const StreamManagerModel& model, const MISOStream& stream, const QString& typed);

// Whether renaming restarts what the output sends (an NDI sender takes the
// output's name).
bool renameRestartsSender(const MISOStream& stream);

inline constexpr const char* kNDIRenameConfirmationText =
    "Renaming this output will stop the current NDI stream and create a new NDI stream with the new name. "
    "Do you want to proceed?";

// The confirmation, opened window-modal over `parent`; `answered` gets
// true for "Proceed" and false for "Cancel" (or a close).
QMessageBox* askNDIRenameConfirmation(QWidget* parent, std::function<void(bool proceed)> answered);

} // namespace mivo::ui
