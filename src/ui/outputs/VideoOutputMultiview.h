#pragma once
// The "Previews" arrangement: one live 16:9 tile per output, laid out in
// the rows and columns that give the largest tiles (MultiviewLayout.h),
// rows centred, a short last row centred, a gap of `spacing` points.

#include "core/Observable.h"

#include <QUuid>
#include <QWidget>

#include <map>

namespace mivo {
class StreamManagerModel;
}

namespace mivo::ui {

class MultiviewTile;

class VideoOutputMultiview : public QWidget {
    Q_OBJECT
public:
    VideoOutputMultiview(StreamManagerModel& model, bool showOverlays, double spacing, QWidget* parent = nullptr);
    ~VideoOutputMultiview() override;

    void setShowOverlays(bool show);
    MultiviewTile* tile(const QUuid& id) const;
    // Tiles in list order (those shown).
    std::vector<MultiviewTile*> tiles() const;

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    void rebuild();
    void relayout();
    StreamManagerModel& model_;
    bool showOverlays_;
    double spacing_;
    std::map<QUuid, MultiviewTile*> tiles_;
    Subscription streams_;
};

} // namespace mivo::ui
