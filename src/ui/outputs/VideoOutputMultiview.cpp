/*
 * Keeps one tile per stream id and spreads the tiles over the widget's area. A change of the
 * stream list runs rebuild(), which adds and removes tiles and then calls relayout(); a resize
 * runs relayout() alone. The map holds tiles by id, so their order on screen is taken from the
 * model's list.
 */
#include "ui/outputs/VideoOutputMultiview.h"

#include "ui/outputs/MultiviewLayout.h"
#include "ui/outputs/MultiviewTile.h"
#include "ui/shell/ViewGuard.h"

#include "streams/StreamManagerModel.h"

namespace mivo::ui {

VideoOutputMultiview::VideoOutputMultiview(StreamManagerModel& model, bool showOverlays, double spacing,
                                           QWidget* parent)
    : QWidget(parent), model_(model), showOverlays_(showOverlays), spacing_(spacing)
{
    setObjectName(QStringLiteral("VideoOutputMultiview"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    streams_ = model.streams.observe(whileAlive(this, [this](const auto&, const auto&) { rebuild(); }));
    rebuild();
}

VideoOutputMultiview::~VideoOutputMultiview() = default;

MultiviewTile* VideoOutputMultiview::tile(const QUuid& id) const
{
    const auto it = tiles_.find(id);
    return it == tiles_.end() ? nullptr : it->second;
}

std::vector<MultiviewTile*> VideoOutputMultiview::tiles() const
{
    std::vector<MultiviewTile*> out;
    // isVisibleTo() ignores whether this widget itself is shown, so a hidden multiview still
    // reports the tiles it would show.
    for (const MISOStreamPtr& s : model_.streams.get())
        if (MultiviewTile* t = tile(s->id); t && t->isVisibleTo(this))
            out.push_back(t);
    return out;
}

void VideoOutputMultiview::setShowOverlays(bool show)
{
    // Kept as well as passed on, because rebuild() hands it to tiles made later.
    showOverlays_ = show;
    for (auto& [id, t] : tiles_)
        t->setShowOverlays(show);
}

// Tiles of streams still listed are kept, not made again. Those of streams that left are deleted
// before their map entry goes, as the map holds plain pointers.
void VideoOutputMultiview::rebuild()
{
    const auto& streams = model_.streams.get();
    for (auto it = tiles_.begin(); it != tiles_.end();) {
        const bool listed =
            std::any_of(streams.begin(), streams.end(), [&](const MISOStreamPtr& s) { return s->id == it->first; });
        if (listed) {
            ++it;
        } else {
            delete it->second;
            it = tiles_.erase(it);
        }
    }
    for (const MISOStreamPtr& s : streams)
        if (!tiles_.count(s->id))
            tiles_[s->id] = new MultiviewTile(s, model_, showOverlays_, this);
    relayout();
}

void VideoOutputMultiview::resizeEvent(QResizeEvent*) { relayout(); }

void VideoOutputMultiview::relayout()
{
    const auto& streams = model_.streams.get();
    const int n = int(streams.size());
    const MultiviewLayout layout = multiviewLayout(n, width(), height(), spacing_);
    const auto rects = multiviewTileRects(layout, n, width(), height(), spacing_);
    for (int i = 0; i < n; ++i) {
        // Relies on rebuild() having made a tile for each listed stream: for an unknown id, `[]`
        // would insert a null pointer.
        MultiviewTile* t = tiles_[streams[std::size_t(i)]->id];
        if (i < int(rects.size())) {
            // Rounds outward to whole pixels: a span from 10.4 to 20.6 becomes 10 to 21, so a gap
            // can lose part of a pixel on each side.
            t->setGeometry(rects[std::size_t(i)].toAlignedRect());
            if (isVisible())
                t->show();
            else
                t->setVisible(true);
        } else {
            // No room left for the spacing: the outputs beyond the layout are not shown.
            t->hide();
        }
    }
}

} // namespace mivo::ui
