#pragma once
// The building blocks of the Overlays page:
// - `PAOverlaySection`: one collapsible layer section: disclosure (chevron,
//   title, a warning mark while collapsed over a missing file), move up and
//   move down (a missing callback disables its arrow; no arrows at all
//   without either), a trash button when removal is offered, and the
//   caller's rows in a framed box while expanded.
// - `PAOverlaySliderRow`: label, reset (only while modified), the value as
//   a whole number times a display factor with an optional suffix, and a
//   small slider. Pressing and releasing the slider call `onEditingChanged`
//   with true and false; the reset never calls it.
// - `PAOverlayColorRow`: label, reset to an optional default (only while
//   some component differs by more than 0.01), and a colour well whose
//   dialog edits the opacity too.
// They keep no model state: they read and write the caller's bindings.

#include "ui/effects/pages/PAControls.h"

#include <QColor>
#include <QWidget>

#include <functional>
#include <optional>

class QSlider;
class QToolButton;
class QVBoxLayout;

namespace mivo::ui {

class PAOverlaySliderRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSteps = 10000;
    PAOverlaySliderRow(QString label, PADoubleBinding value, double lower, double upper, double defaultValue,
                       double displayMultiplier, QString suffix = {}, std::function<void(bool)> onEditingChanged = {},
                       QWidget* parent = nullptr);
    void refresh();
    // round(value × multiplier), halves away from zero, then the suffix.
    static QString displayText(double value, double multiplier, const QString& suffix);
    QString valueText() const;
    bool isModified() const;
    QSlider* slider() const { return slider_; }
    PAResetButton* resetButton() const { return reset_; }

private:
    QString label_;
    PADoubleBinding value_;
    double lower_, upper_, default_, multiplier_;
    QString suffix_;
    std::function<void(bool)> onEditingChanged_;
    QLabel* valueLabel_ = nullptr;
    QSlider* slider_ = nullptr;
    PAResetButton* reset_ = nullptr;
    bool writing_ = false;
};

struct PAColorBinding {
    std::function<QColor()> get;
    std::function<void(const QColor&)> set;
};

class PAOverlayColorRow : public QWidget {
    Q_OBJECT
public:
    // The colour dialog (tests answer it): the chosen colour, none when cancelled.
    using Picker = std::function<std::optional<QColor>(QWidget* parent, const QColor& current, const QString& title)>;
    static Picker& picker();

    PAOverlayColorRow(QString label, PAColorBinding color, std::optional<QColor> defaultColor, QWidget* parent = nullptr);
    void refresh();
    // Some component differs from the default by more than 0.01 (never without a default).
    bool isModified() const;
    QToolButton* well() const { return well_; }
    PAResetButton* resetButton() const { return reset_; }

private:
    PAColorBinding color_;
    std::optional<QColor> default_;
    QToolButton* well_ = nullptr;
    PAResetButton* reset_ = nullptr;
};

struct PAOverlaySectionSpec {
    QString title;
    std::function<bool()> isExpanded;
    std::function<void(bool)> setExpanded;
    std::function<void()> moveUp, moveDown;
    bool fileMissing = false;
    std::optional<QString> fileMissingPath;
    std::function<void()> removeImageOverlay;
};

class PAOverlaySection : public QWidget {
    Q_OBJECT
public:
    PAOverlaySection(PAOverlaySectionSpec spec, QWidget* content, QWidget* parent = nullptr);
    bool isExpanded() const { return spec_.isExpanded(); }
    QAbstractButton* disclosure() const { return disclosure_; }
    QToolButton* moveUpButton() const { return up_; }
    QToolButton* moveDownButton() const { return down_; }
    QToolButton* removeButton() const { return remove_; }
    QLabel* missingMark() const { return missing_; }
    QWidget* contentBox() const { return box_; }

private:
    void toggle();
    void refresh();
    PAOverlaySectionSpec spec_;
    QAbstractButton* disclosure_ = nullptr;
    QToolButton* up_ = nullptr;
    QToolButton* down_ = nullptr;
    QToolButton* remove_ = nullptr;
    QLabel* missing_ = nullptr;
    QWidget* box_ = nullptr;
};

} // namespace mivo::ui
