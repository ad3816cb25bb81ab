#pragma once
// The row of icon buttons under the effects preview: five framing guides
// and the aspect mask, the three scopes, and the bypass. It keeps no state:
// each button edits one of the window state's four fields. Every button
// shows its label at once in a small bubble 30 points above it while the
// pointer rests on it, beside the ordinary delayed tooltip.

#include "ui/effects/window/ProcAmpWindowUIState.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPointer>
#include <QWidget>

#include <vector>

namespace mivo::ui {

// A bubble that follows the hover of `content`: shown on entry and hidden on
// exit at once, above the content's top centre, over its neighbours, and
// never in the way of a click.
class ProcAmpInstantTooltip : public QObject {
    Q_OBJECT
public:
    ProcAmpInstantTooltip(QWidget* content, QString text);
    ~ProcAmpInstantTooltip() override;
    void setText(const QString& text);
    QString text() const { return text_; }
    bool isHovered() const { return hovered_; }
    QLabel* bubble() const { return bubble_; }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void place();
    QWidget* content_;
    QString text_;
    bool hovered_ = false;
    QPointer<QLabel> bubble_;
};

class PAToolbarButton : public QAbstractButton {
    Q_OBJECT
public:
    PAToolbarButton(QString icon, QString tooltip, QWidget* parent = nullptr);
    void setState(const QString& icon, bool on, const QString& tooltip);
    bool isOn() const { return on_; }
    QString icon() const { return icon_; }
    ProcAmpInstantTooltip* instantTooltip() const { return tip_; }
    QSize sizeHint() const override { return {28, 28}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString icon_;
    bool on_ = false;
    ProcAmpInstantTooltip* tip_ = nullptr;
};

class ProcAmpPreviewToolbar : public QWidget {
    Q_OBJECT
public:
    explicit ProcAmpPreviewToolbar(ProcAmpWindowUIState& state, QWidget* parent = nullptr);
    // The ten buttons in row order: guides, aspect, scopes, bypass.
    const std::vector<PAToolbarButton*>& buttons() const { return buttons_; }
    PAToolbarButton* guideButton(GuideOverlay g) const { return buttons_[std::size_t(g)]; }
    PAToolbarButton* aspectButton() const { return buttons_[5]; }
    PAToolbarButton* scopeButton(ProcAmpScopeType t) const { return buttons_[6 + std::size_t(t)]; }
    PAToolbarButton* bypassButton() const { return buttons_[9]; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void refresh();
    ProcAmpWindowUIState& state_;
    std::vector<PAToolbarButton*> buttons_;
    std::vector<Subscription> subs_;
};

QString aspectRatioTooltip(AspectRatioOverlay mask);
AspectRatioOverlay nextAspectRatio(AspectRatioOverlay mask);

} // namespace mivo::ui
