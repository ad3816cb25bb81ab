/*
 * Ties a text field and a Send button to an observable message and holds both texts to a limit
 * counted in graphemes. showMessage carries outside changes into the field and fieldEdited carries
 * typing out to the message; each sets writing_ around its own writes, so the notification they
 * cause is not handled as a new change. submit, reached from the button or the Return key, hands
 * the message to PrivateChat, whose callback may clear it.
 */
#include "ui/controls/MessageFieldAndSubmission.h"

#include "ui/shell/ViewGuard.h"

#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>

namespace mivo::ui {

int MessageFieldAndSubmission::graphemeCount(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int n = 0;
    // Each step returns the end of one cluster, and -1 after the last. A letter followed by a
    // combining accent is two code units but counts once.
    while (finder.toNextBoundary() > 0)
        ++n;
    return n;
}

QString MessageFieldAndSubmission::firstGraphemes(const QString& text, int limit)
{
    if (limit <= 0)
        return {};
    if (text.size() <= limit) // every cluster is at least one code unit
        return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int n = 0;
    qsizetype end = 0;
    // The boundary is a position in code units, so the cut falls between clusters. For a limit of
    // 2 and the text e, combining accent, a, b, the boundaries are 2, 3 and 4; the second is 3,
    // which keeps the accented e and the a.
    while ((end = finder.toNextBoundary()) > 0)
        if (++n == limit)
            return text.left(end);
    // Reached when the text has more code units than the limit but fewer clusters.
    return text;
}

MessageFieldAndSubmission::MessageFieldAndSubmission(Observable<QString>& message, int characterLimit,
                                                     std::function<std::vector<ChatRecipient>()> recipients,
                                                     bool isMessagingGroup, QWidget* parent)
    : QWidget(parent), message_(message), limit_(characterLimit), recipients_(std::move(recipients)),
      group_(isMessagingGroup)
{
    setObjectName(QStringLiteral("MessageFieldAndSubmission"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    field_ = new QPlainTextEdit(this);
    field_->setObjectName(QStringLiteral("messageField"));
    field_->setFixedWidth(kFieldWidth);
    const int lines = field_->fontMetrics().lineSpacing() * kVisibleLines;
    field_->setFixedHeight(lines + 2 * int(field_->document()->documentMargin()) + 4);
    // Tab moves the focus on instead of putting a tab character into the message.
    field_->setTabChangesFocus(true);
    field_->installEventFilter(this);
    column->addWidget(field_);
    send_ = new QPushButton(QStringLiteral("Send"), this);
    send_->setObjectName(QStringLiteral("sendButton"));
    column->addWidget(send_, 0, Qt::AlignRight);
    connect(send_, &QPushButton::clicked, this, &MessageFieldAndSubmission::submit);
    connect(field_, &QPlainTextEdit::textChanged, this, &MessageFieldAndSubmission::fieldEdited);
    // message_ is held by reference, so the observable must outlive this widget.
    messageSub_ = message_.observe(whileAlive(this, [this](const QString& v, const QString&) { showMessage(v); }));
    field_->setPlaceholderText(placeholderText());
    showMessage(message_.get());
    // A text longer than the limit (set before the field existed) is cut too.
    fieldEdited();
}

// Callbacks of sends still under way hold their own copy of alive_ and read this flag before they
// touch any member, as the widget may be gone by then.
MessageFieldAndSubmission::~MessageFieldAndSubmission() { *alive_ = false; }

QString MessageFieldAndSubmission::placeholderText() const
{
    if (group_)
        return QStringLiteral("Message group");
    // Calling an empty std::function would throw, so a missing one counts as no recipients.
    const auto recipients = recipients_ ? recipients_() : std::vector<ChatRecipient>{};
    if (recipients.empty())
        return QStringLiteral("Message ");
    // The first recipient alone is named; without a user name the text is the same as for no
    // recipient.
    return QStringLiteral("Message ") + recipients.front().userName.value_or(QString());
}

void MessageFieldAndSubmission::showMessage(const QString& text)
{
    // The change comes from this widget's own write, and the field already holds the right text.
    if (writing_)
        return;
    // A text set from outside (a paste into the model, a stored draft) obeys the limit too.
    const bool tooLong = graphemeCount(text) > limit_;
    const QString shown = tooLong ? firstGraphemes(text, limit_) : text;
    // An equal text is left alone, because setPlainText would drop the undo history and move the
    // cursor.
    if (field_->toPlainText() != shown) {
        writing_ = true;
        field_->setPlainText(shown);
        field_->moveCursor(QTextCursor::End);
        writing_ = false;
    }
    // The cut text goes back into the message, so that what is sent matches what the field shows.
    if (tooLong) {
        writing_ = true;
        message_.set(shown);
        writing_ = false;
    }
}

void MessageFieldAndSubmission::fieldEdited()
{
    if (writing_)
        return;
    QString text = field_->toPlainText();
    if (graphemeCount(text) > limit_) {
        text = firstGraphemes(text, limit_);
        writing_ = true;
        // setPlainText loses the cursor, so its place is put back, at most at the new end. With a
        // limit of 10, a letter typed after the 4th of 10 leaves the cursor at 5 and pushes the
        // last letter off; one typed at the end moves it from 11 back to 10.
        const int cursor = std::min<int>(field_->textCursor().position(), int(text.size()));
        field_->setPlainText(text);
        QTextCursor c = field_->textCursor();
        c.setPosition(cursor);
        field_->setTextCursor(c);
        writing_ = false;
    }
    writing_ = true;
    message_.set(text);
    writing_ = false;
}

bool MessageFieldAndSubmission::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == field_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // With Shift held the key goes on to the field and breaks the line. Otherwise returning
        // true keeps the line break out of the text.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !(key->modifiers() & Qt::ShiftModifier)) {
            submit();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void MessageFieldAndSubmission::submit()
{
    // A copy, for the callback to compare with the message as it stands when the outcome arrives.
    const QString text = message_.get();
    if (text.isEmpty())
        return;
    // A count rather than a flag, since another send can start before this one is answered. It
    // goes up first in case the callback runs before send returns.
    ++inFlight_;
    PrivateChat::send(text, recipients_ ? recipients_() : std::vector<ChatRecipient>{},
                      [this, alive = alive_, text](PrivateChatOutcome outcome) {
                          if (!*alive)
                              return;
                          --inFlight_;
                          // After any other outcome the text stays in the field, ready to be sent
                          // again.
                          const bool done = outcome == PrivateChatOutcome::delivered ||
                                            outcome == PrivateChatOutcome::nothingToSend;
                          // Text typed while the message was on its way stays.
                          if (done && message_.get() == text)
                              message_.set(QString());
                      });
}

} // namespace mivo::ui
