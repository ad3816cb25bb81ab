#pragma once
// The output-settings rows of the General page (rendering engine, default
// format, colour space, share cursor, the auto-assign rules), the Output
// Effects page with its framing-guide row, and the output-name switch of
// the video-loss page. Each row is bound to its model and redraws when the
// model changes, whoever changed it.

#include "streams/OutputFormatChoice.h"
#include "streams/VideoLossSettings.h"

#include <QWidget>

#include <vector>

namespace mivo::ui {

QWidget* makeRenderingEnginePicker(QWidget* parent);
QWidget* makeDefaultFormatPicker(DefaultFormatMenu menu, QWidget* parent);
QWidget* makeOutputColorSpacePicker(QWidget* parent);
QWidget* makeDisplayShareCursorToggle(QWidget* parent);

// The four auto-assign switches, by row name, and the matching picker.
QWidget* makeAutoAssignToggle(const QString& rowName, QWidget* parent);
QWidget* makeOfflineParticipantMatchingPicker(QWidget* parent);

QWidget* makeCustomFramingGuidePicker(QWidget* parent);
// "Preview Overlays": the framing guide and "Warn when deleting overlay images".
QWidget* makeOutputEffectsSettings(QWidget* parent);

// "Display output name on image", shown only in the modes that draw it.
QWidget* makeOutputNameOnImageToggle(const VideoLossSettingsPtr& settings, QWidget* parent);

// Registers the rows with the General page.
void registerOutputSettingsRows();
void unregisterOutputSettingsRows();

} // namespace mivo::ui
