#pragma once
// The tally colour of an output: the NDI receivers' programme or preview
// bus shown as a border (multiview tiles, card pictures) or a strip (the
// table's first column). Only outputs whose kind carries tally (NDI, NDI
// HX3) get one, only while "ndiShowTallyBorder" is on; programme wins over
// preview; a colour text that is no colour falls back to red or green.

#include <QColor>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace mivo::ui {

struct TallySettings {
    static constexpr const char* kShowBorderKey = "ndiShowTallyBorder";
    static constexpr const char* kProgramColorKey = "ndiTallyProgramColor";
    static constexpr const char* kPreviewColorKey = "ndiTallyPreviewColor";

    bool showTallyBorder = false;
    QString programColorHex = QStringLiteral("#FF0000");
    QString previewColorHex = QStringLiteral("#00FF00");

    // The user defaults, with these defaults where a key is absent.
    static TallySettings read();
    // Calls `fn` whenever one of the three defaults is written by a view.
    static void onChange(QObject* context, std::function<void()> fn);
};

// The platform's standard red and green, for colour texts that are no colour.
QColor standardTallyRed();
QColor standardTallyGreen();

// Pure: the colour for an output, or none.
std::optional<QColor> tallyColor(const TallySettings& settings, bool outputCarriesTally, bool onProgram,
                                 bool onPreview);

} // namespace mivo::ui
