/*
 * Supplies the pieces the strips of the inputs pane share: the key under which an input's fold
 * state is stored, category titles, label colours, a fixed-width column slot and an event filter
 * that ties a repeating tick to a view's visibility. The pieces work independently of one another.
 */
#include "ui/audio/inputs/AudioInputsLayout.h"

#include "ui/outputs/VideoOutputsController.h"
#include "ui/shell/Theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>

namespace mivo::ui::inputs {

ui::AudioDeviceIdentifier tableStateIdentifier(const audioin::AudioDeviceIdentifier& id)
{
    using K = ui::AudioDeviceIdentifier::Kind;
    // The source name is the key when there is one; with an empty name, device number 57 is keyed
    // as "57".
    if (const auto* c = id.as<audioin::AudioDeviceIdentifier::CoreAudio>())
        return {K::coreAudio, c->sourceName.isEmpty() ? QString::number(c->audioDeviceID) : c->sourceName, 0};
    if (const auto* s = id.as<audioin::AudioDeviceIdentifier::SDI>())
        return {K::sdi, QString::number(s->persistentID), 0};
    if (const auto* n = id.as<audioin::AudioDeviceIdentifier::NDI>())
        return {K::ndi, n->fullName, 0};
    // An identifier that is none of the three kinds above is taken to be AJA, so a new kind needs
    // its own branch before this line.
    const auto* a = id.as<audioin::AudioDeviceIdentifier::AJA>();
    return {K::aja, a->persistentIDToken, int(a->channelIndex)};
}

QString inputCategoryTitle(DeviceCategory category)
{
    switch (category) {
    case DeviceCategory::macOS:
        return QStringLiteral("Linux Audio Devices");
    case DeviceCategory::hardware:
        return QStringLiteral("Hardware Audio Sources");
    case DeviceCategory::ndi:
        break;
    }
    return QStringLiteral("NDI Audio Sources");
}

void tint(QWidget* w, const QColor& c)
{
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, c);
    p.setColor(QPalette::Text, c);
    w->setPalette(p);
}

QColor tertiaryLabel()
{
    QColor c = Theme::primaryLabel();
    c.setAlphaF(0.3);
    return c;
}

ColumnSlot::ColumnSlot(int width, QColor background, QWidget* parent) : QWidget(parent), bg_(background)
{
    setFixedWidth(width);
    auto* l = new QHBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
}

QHBoxLayout* ColumnSlot::row() const { return static_cast<QHBoxLayout*>(layout()); }

void ColumnSlot::paintEvent(QPaintEvent*)
{
    if (bg_.alpha() > 0)
        QPainter(this).fillRect(rect(), bg_);
}

AudioTickWhileShown::AudioTickWhileShown(QWidget* view, std::function<void()> tick) : QObject(view), tick_(std::move(tick))
{
    view->installEventFilter(this);
}

AudioTickWhileShown::~AudioTickWhileShown() = default;

bool AudioTickWhileShown::eventFilter(QObject*, QEvent* e)
{
    // Only events after installation are seen, so the tick starts with the view's next Show.
    // Returning false below lets the view handle the event as usual.
    if (e->type() == QEvent::Show)
        subscription_ = VideoOutputsController::shared().audioStatusTimer.subscribe([this] { tick_(); });
    else if (e->type() == QEvent::Hide)
        subscription_ = {};
    return false;
}

} // namespace mivo::ui::inputs
