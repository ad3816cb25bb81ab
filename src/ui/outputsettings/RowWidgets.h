#pragma once
// Small widgets and binding helpers the output settings views share.

#include "core/Observable.h"

#include <QLabel>
#include <QObject>

#include <memory>

namespace mivo::ui {

// Keeps `sub` while `owner` lives.
void keepWhile(QObject* owner, Subscription sub);

// One line of text shortened in the middle when it does not fit.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget* parent = nullptr);
    void setFullText(const QString& text);
    const QString& fullText() const { return full_; }
    QSize minimumSizeHint() const override { return {40, QLabel::minimumSizeHint().height()}; }

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void elide();
    QString full_;
};

} // namespace mivo::ui

#include <QUrl>

#include <functional>
#include <optional>

namespace mivo::ui {

// Asks the operator for one image file (a modal open panel); none when
// cancelled. Replaceable (tests).
using ImageFileChooser = std::function<std::optional<QUrl>(QWidget* parent)>;
ImageFileChooser& imageFileChooser();

} // namespace mivo::ui
