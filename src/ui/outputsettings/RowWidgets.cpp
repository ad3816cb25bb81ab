/*
 * Supports the settings rows with a way to tie a subscription to an object's life, a label that
 * shortens long text in the middle, and the image file dialog opened by Browse.
 */
#include "ui/outputsettings/RowWidgets.h"

#include <QResizeEvent>

namespace mivo::ui {

void keepWhile(QObject* owner, Subscription sub)
{
    // The slot's capture keeps the subscription held until owner is destroyed, and then it is
    // reset.
    auto held = std::make_shared<Subscription>(std::move(sub));
    QObject::connect(owner, &QObject::destroyed, [held] { held->reset(); });
}

ElidedLabel::ElidedLabel(QWidget* parent) : QLabel(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void ElidedLabel::setFullText(const QString& text)
{
    full_ = text;
    setToolTip(text);
    elide();
}

void ElidedLabel::resizeEvent(QResizeEvent* e)
{
    QLabel::resizeEvent(e);
    elide();
}

// Elides from full_, not from the shown text, so widening the label brings the text back. The
// width used is at least 40 pixels: a label 25 wide is elided as if it were 40.
void ElidedLabel::elide() { setText(fontMetrics().elidedText(full_, Qt::ElideMiddle, std::max(40, width()))); }

} // namespace mivo::ui

#include <QFileDialog>
#include <QImageReader>

namespace mivo::ui {

ImageFileChooser& imageFileChooser()
{
    // Returned by reference, so a caller can replace the chooser for later clicks.
    static ImageFileChooser chooser = [](QWidget* parent) -> std::optional<QUrl> {
        QStringList patterns;
        for (const QByteArray& format : QImageReader::supportedImageFormats())
            patterns << QStringLiteral("*.") + QString::fromLatin1(format);
        QFileDialog dialog(parent);
        dialog.setFileMode(QFileDialog::ExistingFile); // one file, no folders
        dialog.setNameFilter(QStringLiteral("Images (%1)").arg(patterns.join(QLatin1Char(' '))));
        if (dialog.exec() != QDialog::Accepted || dialog.selectedUrls().isEmpty())
            return std::nullopt;
        return dialog.selectedUrls().front();
    };
    return chooser;
}

} // namespace mivo::ui
