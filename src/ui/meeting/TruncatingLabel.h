#pragma once
// A one-line label that shortens its text with "…" when it does not fit its
// width, and then shows the whole text as its tooltip.

#include <QLabel>

namespace mivo::ui {

class TruncatingLabel : public QLabel {
    Q_OBJECT
public:
    explicit TruncatingLabel(const QString& text = {}, QWidget* parent = nullptr);
    void setFullText(const QString& text);
    const QString& fullText() const { return full_; }
    bool isElided() const { return text() != full_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    void refresh();
    QString full_;
};

} // namespace mivo::ui
