#pragma once
// Small views other screens reuse: the experimental notice, the arrangement
// selector, the segmented tab picker, the text field clear button, the footer
// and the beta badge.

#include "ui/shell/ControlBindings.h"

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

// The views below show a model property through a bound control
// (ControlBindings.h): give them the property itself (a user default's is
// defaultBoolProperty / defaultIntProperty, DefaultsBinding.h).

// The flag of a notice without a close button: always shown.
Observable<bool>& alwaysPresented();

// "This feature is experimental" with its warning icon; the banner form has a
// close button that turns the bound flag off. Takes no space while the flag is off.
class ExperimentalWarning : public QWidget {
    Q_OBJECT
public:
    ExperimentalWarning(bool showCloseWarning, bool showSeeDocumentation, Observable<bool>& isPresented,
                        QWidget* parent = nullptr);
    QString text() const;
    QToolButton* closeButton() const { return close_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void build(bool showSeeDocumentation, Observable<bool>& isPresented);
    void refresh();
    bool showCloseWarning_;
    BoundControl<bool>* isPresented_ = nullptr;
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

// A compact segmented control over arrangement options, the choice kept in
// an integer property (as a rule a user default's).
class ViewArrangementSelection : public QWidget {
    Q_OBJECT
public:
    ViewArrangementSelection(std::vector<ArrangementOption> options, Observable<int>& selectedArrangement,
                             double cornerRadius, QWidget* parent = nullptr);
    const std::vector<SegmentedPickerButton*>& segments() const { return segments_; }
    // Divider i sits between segment i and i + 1.
    const std::vector<QWidget*>& dividers() const { return dividers_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void build(Observable<int>& selected);
    void showSelected(int raw);
    std::vector<ArrangementOption> options_;
    BoundControl<int>* selected_ = nullptr;
    double cornerRadius_;
    std::vector<SegmentedPickerButton*> segments_;
    std::vector<QWidget*> dividers_;
};

// The look of one segment of a segmented choice made of checkable push
// buttons side by side (no spacing): the outer ends rounded, the chosen
// segment filled in the selected colour so it reads as chosen at a glance.
QString segmentStyleSheet(bool first, bool last);

// A segmented picker in place of a tab bar: one segment per option (its
// value the property's, an enumeration's number), the chosen one set on the
// property. The title is not drawn.
class CustomSegmentedTabPicker : public QWidget {
    Q_OBJECT
public:
    struct Option {
        int value;
        QString label;
    };
    template <class T>
    CustomSegmentedTabPicker(const QString& title, Observable<T>& selection, std::vector<Option> options,
                             QWidget* parent = nullptr)
        : CustomSegmentedTabPicker(title, std::move(options), parent)
    {
        bindTo(title, selection);
    }
    QAbstractButton* segment(int index) const;
    // Shows the property's value again.
    void refresh();

private:
    CustomSegmentedTabPicker(const QString& title, std::vector<Option> options, QWidget* parent);
    template <class T>
    void bindTo(const QString& title, Observable<T>& selection)
    {
        auto* bound = new BoundControl<T>(this, selection, title, [this](const T& v) { showSelected(int(v)); });
        current_ = [bound] { return int(bound->get()); };
        onClicked_ = [bound](int value) { bound->operatorChanged(T(value)); };
    }
    void showSelected(int value);

    std::vector<Option> options_;
    QButtonGroup* group_ = nullptr;
    std::function<int()> current_;
    std::function<void(int)> onClicked_;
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
