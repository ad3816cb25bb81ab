#pragma once
// Saving and loading the window's colour correction as a preset file (the
// 29 colour values as one JSON object, keys sorted).
//
// Saving replaces the chosen file only once the new text is complete on
// disk, so a failed write leaves the old file as it was. Loading reads at
// most `kMaxPresetBytes` and needs all 29 keys as numbers; any failure is
// shown as an alert and leaves the model unchanged. A loaded preset reaches
// the model at once (the controls glide to it over 0.15 s) and counts as
// unapplied until committed.
//
// The dialogs are a seam: tests answer them instead of an operator.

#include "video/procamp/ProcAmpSettings.h"

#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace mivo::ui {

inline constexpr qint64 kMaxPresetBytes = 1024 * 1024;

struct ProcAmpPresetDialogs {
    // A file to write: title, proposed name; none when cancelled.
    std::function<std::optional<QString>(QWidget* parent, const QString& title, const QString& proposedName)> save;
    // A file to read: title; none when cancelled.
    std::function<std::optional<QString>(QWidget* parent, const QString& title)> open;
    // A warning alert with the failure's description.
    std::function<void(QWidget* parent, const QString& text)> alert;

    // The modal file dialogs (JSON files only) and a modal alert.
    static ProcAmpPresetDialogs standard();
};

// The dialogs the window uses (tests replace them).
ProcAmpPresetDialogs& presetDialogs();

void savePreset(ProcAmpSettings& settings, QWidget* parent = nullptr);
void loadPreset(ProcAmpSettings& settings, QWidget* parent = nullptr);

// The steps without dialogs; each returns the failure's text, empty on success.
QString writePresetFile(const PACorrectionPreset& preset, const QString& path);
std::optional<PACorrectionPreset> readPresetFile(const QString& path, QString* error);

} // namespace mivo::ui
