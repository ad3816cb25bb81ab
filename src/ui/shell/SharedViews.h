#pragma once
// Small views other screens reuse: the experimental notice, the arrangement
// selector, the segmented tab picker, the text field clear button, the footer
// and the beta badge.

#include "core/Observable.h"

#include <QAbstractButton>
#include <QLabel>
#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

class QLineEdit;
class QButtonGroup;
class QHBoxLayout;
class QToolButton;

namespace mivo::ui {

// A two-way binding to a value kept elsewhere (a user default, a model).
template <class T>
struct Binding {
    std::function<T()> get;
    std::function<void(T)> set;
    // Calls `fn` whenever the value may have changed; ends with `context`.
    std::function<void(QObject* context, std::function<void()> fn)> watch;
};
using BoolBinding = Binding<bool>;
using IntBinding = Binding<int>;

// A boolean or integer user default, written at once and announced to the other views.
BoolBinding userDefaultBool(const QString& key, bool fallback);
IntBinding userDefaultInt(const QString& key, int fallback);
BoolBinding constantTrue();

// "This feature is experimental" with its warning icon; the banner form has a
// close button that turns the bound flag off. Takes no space while the flag is off.
class ExperimentalWarning : public QWidget {
    Q_OBJECT
public:
    ExperimentalWarning(bool showCloseWarning, bool showSeeDocumentation, BoolBinding isPresented,
                        QWidget* parent = nullptr);
    QString text() const;
    QToolButton* closeButton() const { return close_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void refresh();
    bool showCloseWarning_;
    BoolBinding isPresented_;
    QLabel* label_ = nullptr;
    QToolButton* close_ = nullptr;
};

// One option of an arrangement selector: the stored raw value, its label and icon.
struct ArrangementOption {
    int rawValue;
    QString label;
    QString image;
};
// The Video tab's arrangements (stored under "videoOutputsTabArrangementView").
std::vector<ArrangementOption> videoOutputArrangementOptions();
// The Audio tab's views (stored under "audioTabSelectedView").
std::vector<ArrangementOption> audioTabViewsOptions();

// One segment of the selector.
class SegmentedPickerButton : public QAbstractButton {
    Q_OBJECT
public:
    SegmentedPickerButton(const ArrangementOption& option, double cornerRadius, QWidget* parent = nullptr);
    void setSelected(bool s);
    bool isSelected() const { return selected_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    ArrangementOption option_;
    double cornerRadius_;
    bool selected_ = false;
};

// A compact segmented control over arrangement options, the choice kept
// through an integer binding (as a rule a user default).
class ViewArrangementSelection : public QWidget {
    Q_OBJECT
public:
    ViewArrangementSelection(std::vector<ArrangementOption> options, IntBinding selectedArrangement,
                             double cornerRadius, QWidget* parent = nullptr);
    const std::vector<SegmentedPickerButton*>& segments() const { return segments_; }
    // Divider i sits between segment i and i + 1.
    const std::vector<QWidget*>& dividers() const { return dividers_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void refresh();
    std::vector<ArrangementOption> options_;
    IntBinding selected_;
    double cornerRadius_;
    std::vector<SegmentedPickerButton*> segments_;
    std::vector<QWidget*> dividers_;
};

// A segmented picker in place of a tab bar: one segment per option, the
// chosen one written through the binding. The title is not drawn.
class CustomSegmentedTabPicker : public QWidget {
    Q_OBJECT
public:
    struct Option {
        int value;
        QString label;
    };
    CustomSegmentedTabPicker(const QString& title, IntBinding selection, std::vector<Option> options,
                             QWidget* parent = nullptr);
    QAbstractButton* segment(int index) const;
    void refresh();

private:
    IntBinding selection_;
    std::vector<Option> options_;
    QButtonGroup* group_ = nullptr;
};

// Adds the clear button to a text or password field: a grey x at its right
// end, shown while the text is not empty, that empties the text.
void textFieldCancel(QLineEdit* field);

// The maker's web link and the program's version ("v3.0.0 (beta)").
class Footer : public QWidget {
    Q_OBJECT
public:
    explicit Footer(bool minimize = false, QWidget* parent = nullptr);
    QLabel* link() const { return link_; }
    QLabel* versionLabel() const { return version_; }

private:
    QLabel* link_ = nullptr;
    QLabel* version_ = nullptr;
};

// The small "BETA" capsule.
class BetaBadge : public QLabel {
    Q_OBJECT
public:
    explicit BetaBadge(QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    // The capsule colour: "fill-global-success" darkened twice by 0.2.
    static QColor background();

protected:
    void paintEvent(QPaintEvent*) override;
};

} // namespace mivo::ui
