#include "WindowPlacement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace mivo::ui {

namespace {

// Places the window inside the area with its frame: what the frame adds
// (title bar, borders) is known once the window shows, so the placement is
// made again then, once.
class Placement : public QObject {
public:
    Placement(QWidget* window, QSize wanted, QPoint preferred) : QObject(window), window_(window), wanted_(wanted), preferred_(preferred)
    {
        apply();
        window->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (watched == window_ && e->type() == QEvent::Show) {
            window_->removeEventFilter(this);
            apply();
            deleteLater();
        }
        return false;
    }

private:
    void apply()
    {
        const QSize frame = window_->frameGeometry().size() - window_->size();
        QRect area = screenAreaOf()(window_);
        area.setSize(area.size() - frame);
        const QRect placed = placedWindowFrame(wanted_, window_->minimumSize(), area, preferred_);
        window_->resize(placed.size());
        window_->move(placed.topLeft());
    }

    QWidget* window_;
    QSize wanted_;
    QPoint preferred_;
};

} // namespace

QRect placedWindowFrame(QSize wanted, QSize minimum, const QRect& available, QPoint preferred)
{
    const QSize size = wanted.boundedTo(available.size()).expandedTo(minimum);
    // Along one axis: the preferred start when the window fits there, else
    // the nearest start that keeps it inside, the area's start when it is
    // larger than the area.
    const auto place = [](int want, int length, int start, int room) {
        if (length >= room)
            return start;
        return std::clamp(want, start, start + room - length);
    };
    return {place(preferred.x(), size.width(), available.left(), available.width()),
            place(preferred.y(), size.height(), available.top(), available.height()), size.width(), size.height()};
}

void placeOnScreen(QWidget* window, QSize wanted, QPoint preferred)
{
    for (QObject* old : window->children())
        if (dynamic_cast<Placement*>(old))
            delete old;
    new Placement(window, wanted, preferred);
}

std::function<QRect(const QWidget*)>& screenAreaOf()
{
    static std::function<QRect(const QWidget*)> area = [](const QWidget* window) {
        QScreen* screen = window ? window->screen() : nullptr;
        if (!screen)
            screen = QGuiApplication::primaryScreen();
        return screen ? screen->availableGeometry() : QRect(0, 0, 1350, 700);
    };
    return area;
}

} // namespace mivo::ui
