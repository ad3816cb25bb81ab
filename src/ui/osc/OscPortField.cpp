/*
 * Keeps an edit field and a bound port in step. Each text change clears the warning and is parsed;
 * an accepted value goes out through the setter, a refused one raises the warning. Ports set
 * elsewhere come in through showPort() and run through the same handler.
 */
#include "OscPortField.h"

#include "ui/shell/Symbols.h"
#include "ui/shell/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace mivo {

std::optional<std::uint16_t> validatePortText(const QString& text)
{
    QStringView digits(text);
    if (digits.startsWith(u'+'))
        digits = digits.mid(1);
    if (digits.isEmpty())
        return std::nullopt;
    std::uint32_t value = 0;
    for (QChar c : digits) {
        // Compared with ASCII digits, as QChar::isDigit() would let in digits of other scripts.
        if (c < u'0' || c > u'9')
            return std::nullopt;
        // The check after each digit keeps this within 32 bits: at most 65535 * 10 + 9 = 655359.
        // "70000" is refused on its fifth digit.
        value = value * 10 + std::uint32_t(c.unicode() - u'0');
        if (value > 65535)
            return std::nullopt; // also stops long texts from overflowing
    }
    if (value == 0)
        return std::nullopt;
    return std::uint16_t(value);
}

OscPortField::OscPortField(const QString& label, std::uint16_t port, std::function<void(std::uint16_t)> setPort,
                           QWidget* parent)
    : QWidget(parent), label_(label), setPort_(std::move(setPort))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->setAlignment(Qt::AlignRight);

    edit_ = new QLineEdit(QString::number(port), this);
    edit_->setAccessibleName(label);
    column->addWidget(edit_);

    warning_ = new QWidget(this);
    warning_->setObjectName(QStringLiteral("portWarning"));
    auto* row = new QHBoxLayout(warning_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    row->setAlignment(Qt::AlignCenter);
    const QColor error = ui::Theme::color(QString::fromLatin1(ui::colors::fillGlobalError));
    QFont footnote = font();
    footnote.setPointSizeF(footnote.pointSizeF() * 0.85);
    auto* icon = new QLabel(warning_);
    icon->setPixmap(ui::symbolPixmap(QStringLiteral("xmark.circle.fill"), QFontMetrics(footnote).height(), error));
    auto* text = new QLabel(kWarningText, warning_);
    text->setObjectName(QStringLiteral("portWarningText"));
    text->setFont(footnote);
    QPalette p = text->palette();
    p.setColor(QPalette::WindowText, error);
    text->setPalette(p);
    row->addWidget(icon);
    row->addWidget(text);
    warning_->setVisible(false);
    column->addWidget(warning_);

    // Connected after the first text is in place: only edits are checked.
    connect(edit_, &QLineEdit::textChanged, this, [this](const QString& t) {
        displayWarning_ = false;
        warning_->setVisible(false);
        validateAndPublishUserInput(t);
    });
}

void OscPortField::showPort(std::uint16_t port)
{
    // Refused text has no value and so never equals a port: "08000" stays for 8000, while an empty
    // field becomes "8000".
    if (validatePortText(edit_->text()) == port)
        return;
    edit_->setText(QString::number(port)); // its echo publishes the engine's own port: no change
    // Must follow setText(), whose check may just have raised the warning, as it does for port 0.
    displayWarning_ = false;
    warning_->setVisible(false);
}

// Typing 8000 publishes 8, 80, 800 and 8000 in turn; a further 0 is refused and the bound port
// stays at 8000.
void OscPortField::validateAndPublishUserInput(const QString& text)
{
    if (const auto port = validatePortText(text)) {
        if (setPort_)
            setPort_(*port);
        return;
    }
    displayWarning_ = true;
    warning_->setVisible(true);
}

} // namespace mivo
