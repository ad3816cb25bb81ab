#pragma once
// The one seam through which the per-output views fill the Video tab.
//
// The tab, its three arrangements and the table own the layout: where an
// output's card stands in the grid, which controls a multiview tile shows
// over its picture, which table column holds which control. What stands in
// each of those places is made by an `OutputViewFactory`. The tab's own
// factory (`BasicOutputViews`) gives a plain card (title, REC mark, switch,
// live picture, status) and leaves the control places empty; the output
// card and the per-output controls (pickers, meters, effects and options,
// participant controls, the preview button) replace it by installing a
// factory of their own at start-up, overriding only what they build:
//
//   class CardViews : public BasicOutputViews {
//       QWidget* makeCard(const OutputViewContext& c, QWidget* parent) override;
//       QWidget* makeControl(OutputControl which, const OutputViewContext& c, QWidget* parent) override;
//   };
//   OutputViews::install(std::make_shared<CardViews>());
//
// Rules for a factory:
// - A made widget belongs to `parent` and lives as long as its place: the
//   grid makes one card per output and keeps it while the output is listed;
//   a tile or table row makes its controls once per output. A control that
//   reads the output object follows `MISOStream::outputStreamChanges`
//   itself (a new destination is a new object).
// - `makeControl` returns null to leave a place empty; the place then takes
//   no space (a table cell stays blank).
// - Widgets read the stream and its output object through `context` and
//   write only the stream's fields or call the stream manager's operations
//   (the model's hooks), never the meeting SDK.
// - A card reports the height it wants through its `sizeHint`; the grid
//   makes every card and the add cell as tall as the tallest card.
// - Controls inside a multiview tile read `isMultiview(widget)` as true
//   (OutputStyles.h) and should draw for a live picture behind them.
// - The rename flag in the context is shared by the title and the options
//   menu of the same place: the menu's "Rename" sets it, the title clears
//   it when editing ends.
//
// Main thread only.

#include "core/Observable.h"

#include <QWidget>

#include <memory>

namespace mivo {
class MISOStream;
class StreamManagerModel;
} // namespace mivo

namespace mivo::ui {

// Where a control stands.
enum class OutputPlacement {
    card,   // in the grid's card
    table,  // in a row of the output table
    tile,   // over a multiview tile (hover overlay)
};

// The places a control can fill. The table's columns and the tile's overlay
// use them; a card arranges its own.
enum class OutputControl {
    modePicker,          // input mode
    selectionPicker,     // participant, position or share the mode selects
    participantControls, // microphone, camera, chat and talk of the shown participant
    devicePicker,        // destination
    formatPicker,        // resolution and rate
    embeddedAudioPicker, // Off, ISO, Mix
    previewButton,       // opens a popover with the live picture
    meters,              // embedded-audio level bars (vertical in tiles, horizontal in the table)
    effectsButton,       // opens the output's effects window
    optionsMenu,         // Rename, Duplicate, Delete
};

struct OutputViewContext {
    std::shared_ptr<MISOStream> stream;
    StreamManagerModel& model;
    OutputPlacement placement;
    // The place's rename flag (card or table row).
    Observable<bool>& renameFlag;
};

class OutputViewFactory {
public:
    virtual ~OutputViewFactory() = default;
    // The grid's card of one output.
    virtual QWidget* makeCard(const OutputViewContext& context, QWidget* parent) = 0;
    // One control of one output, or null for an empty place.
    virtual QWidget* makeControl(OutputControl which, const OutputViewContext& context, QWidget* parent) = 0;
};

// The tab's own views: a plain card and empty control places.
class BasicOutputViews : public OutputViewFactory {
public:
    QWidget* makeCard(const OutputViewContext& context, QWidget* parent) override;
    QWidget* makeControl(OutputControl which, const OutputViewContext& context, QWidget* parent) override;
};

// The factory the Video tab uses (BasicOutputViews until another is installed).
class OutputViews {
public:
    static OutputViewFactory& factory();
    // Views made afterwards use `factory`; null restores the basic one.
    static void install(std::shared_ptr<OutputViewFactory> factory);
};

} // namespace mivo::ui
