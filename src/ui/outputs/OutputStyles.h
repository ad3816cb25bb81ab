#pragma once
// The looks the output views share with other tables and pickers:
//
// - `CustomTableStyle`: a table on the "table-bg" colour, no alternating
//   rows, no frame, clipped to a rounded rectangle of radius 10.
// - `CustomPickerStyle`: a native picker (QComboBox) in a table or card. The
//   program keeps the dark look of the earlier platform release: a black
//   backing when enabled, black at 50 % when disabled, corners of radius 5,
//   1 point of space around; inside a multiview tile (`isMultiview`) the
//   backing is black at 80 %, so the picker reads over a live picture.
// - `isMultiview`: whether a widget sits inside a multiview tile; the tile
//   marks itself, and any widget below it reads true.

#include <QColor>
#include <QPointer>

class QAbstractItemView;
class QComboBox;
class QWidget;

namespace mivo::ui {

// Marks `tile` (and so everything inside it) as multiview content.
void setMultiview(QWidget* tile, bool isMultiview = true);
// True when `widget` or one of its ancestors is marked.
bool isMultiview(const QWidget* widget);

struct CustomTableStyle {
    static constexpr double kCornerRadius = 10;
    static void apply(QAbstractItemView* table);
};

struct CustomPickerStyle {
    static constexpr double kCornerRadius = 5;
    // Applies the look now and again whenever the picker is enabled or
    // disabled or moves into or out of a tile.
    static void apply(QComboBox* picker);
    // The backing colour for a picker in this state.
    static QColor background(bool enabled, bool inMultiview);
};

} // namespace mivo::ui
