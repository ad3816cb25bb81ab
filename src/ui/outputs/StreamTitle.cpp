/*
 * Two editors for an output's name: a table cell that is itself a line edit, and a card title that
 * swaps a label for a field. Both follow the stream's name and share an editing flag with their
 * owner, which they set themselves and also obey when it is set from outside. Both pass typed text
 * through the naming rule and ask before a rename that restarts a sender. They differ when focus
 * leaves: the cell commits its text, the card abandons it.
 */
#include "ui/outputs/StreamTitle.h"

#include "ui/outputs/StreamNaming.h"
#include "ui/shell/ViewGuard.h"

#include "streams/MISOStream.h"
#include "streams/StreamManagerModel.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QStackedLayout>

namespace mivo::ui {

// ---- table cell ----

StreamTitleView::StreamTitleView(std::shared_ptr<MISOStream> stream, StreamManagerModel& model,
                                 Observable<bool>& isEditing, QWidget* parent)
    : QLineEdit(parent), stream_(stream), model_(model), isEditing_(isEditing)
{
    setObjectName(QStringLiteral("StreamTitleView"));
    setPlaceholderText(QStringLiteral("output name"));
    setAccessibleName(QStringLiteral("Output Name"));
    if (stream) {
        setText(stream->name.get());
        name_ = stream->name.observe(whileAlive(this, [this](const QString& name, const QString&) {
            // A name arriving from elsewhere must not overwrite what is being typed, nor the
            // proposed name that the open confirmation will read back from the field.
            if (!hasFocus() && !confirmation_)
                setText(name);
        }));
    }
    editing_ = isEditing.observe(whileAlive(this, [this](bool editing, bool) {
        if (!editing)
            return;
        if (const auto s = stream_.lock())
            setText(s->name.get());
        setFocus(Qt::OtherFocusReason);
        selectAll();
    }));
    connect(this, &QLineEdit::returnPressed, this, [this] { commit(); });
}

StreamTitleView::~StreamTitleView() = default;

void StreamTitleView::focusInEvent(QFocusEvent* e)
{
    QLineEdit::focusInEvent(e);
    isEditing_.set(true);
}

void StreamTitleView::focusOutEvent(QFocusEvent* e)
{
    QLineEdit::focusOutEvent(e);
    // The confirmation taking focus is no new edit to commit.
    if (!confirmation_ && !asking_)
        commit();
    isEditing_.set(false);
}

// Runs on Return and again when focus leaves. After a plain rename the second run finds the name
// unchanged and stops, so nothing is written twice.
void StreamTitleView::commit()
{
    const auto stream = stream_.lock();
    if (!stream || confirmation_ || asking_)
        return;
    const QString unique = streamNameFor(model_, *stream, text());
    setText(unique);
    if (unique == stream->name.get())
        return;
    if (!renameRestartsSender(*stream)) {
        stream->name = unique;
        return;
    }
    QPointer<StreamTitleView> self(this);
    // Opening the box can take focus away before `confirmation_` is assigned; this flag covers
    // that gap, so the focus loss does not commit again.
    asking_ = true;
    confirmation_ = askNDIRenameConfirmation(this, [self](bool proceed) {
        if (!self)
            return;
        const auto s = self->stream_.lock();
        if (!s)
            return;
        // The field still holds the unique name put there before the question, so that is the name
        // applied; a refusal brings back the stream's present one.
        if (proceed)
            s->name = self->text();
        else
            self->setText(s->name.get());
    });
    asking_ = false;
}

// ---- card title ----

StreamTitle::StreamTitle(std::shared_ptr<MISOStream> stream, StreamManagerModel& model, Observable<bool>& isEditing,
                         QWidget* parent)
    : QWidget(parent), stream_(stream), model_(model), isEditing_(isEditing)
{
    setObjectName(QStringLiteral("StreamTitle"));
    stack_ = new QStackedLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);
    label_ = new QLabel(this);
    QFont headline = label_->font();
    headline.setPointSizeF(headline.pointSizeF() * 1.1);
    headline.setWeight(QFont::DemiBold);
    label_->setFont(headline);
    label_->setFixedHeight(22);
    label_->setTextFormat(Qt::PlainText);
    // QLabel has no double-click signal, so the filter watches for the event that starts an edit.
    label_->installEventFilter(this);
    field_ = new QLineEdit(this);
    field_->installEventFilter(this);
    stack_->addWidget(label_);
    stack_->addWidget(field_);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    if (stream) {
        label_->setText(stream->name.get());
        name_ = stream->name.observe(whileAlive(this, [this](const QString& name, const QString&) {
            label_->setText(name);
            field_->setPlaceholderText(name);
        }));
    }
    editing_ = isEditing.observe(whileAlive(this, [this](bool editing, bool) {
        if (editing && !this->editing())
            enterEditing();
        else if (!editing)
            showEditing(false);
    }));
    connect(field_, &QLineEdit::returnPressed, this, [this] { submit(); });
}

StreamTitle::~StreamTitle() = default;

// Read from the page on show rather than from the shared flag, so the flag's observer can tell
// whether the switch has already been made.
bool StreamTitle::editing() const { return stack_->currentWidget() == field_; }

void StreamTitle::enterEditing()
{
    const auto stream = stream_.lock();
    if (!stream)
        return;
    field_->setText(stream->name.get());
    field_->setPlaceholderText(stream->name.get());
    // The field is shown before the flag is raised: the flag's observer then sees editing() true
    // and does not enter a second time. The field must also be visible to take focus.
    showEditing(true);
    isEditing_.set(true);
    field_->setFocus(Qt::OtherFocusReason);
    field_->selectAll();
}

void StreamTitle::showEditing(bool editing) { stack_->setCurrentWidget(editing ? static_cast<QWidget*>(field_) : label_); }

void StreamTitle::abandon()
{
    showEditing(false);
    isEditing_.set(false);
}

void StreamTitle::submit()
{
    const auto stream = stream_.lock();
    if (!stream || confirmation_ || asking_)
        return;
    const QString unique = streamNameFor(model_, *stream, field_->text());
    // The confirmation's callback takes the name from the field, so the unique form has to be
    // there before the question is asked.
    field_->setText(unique);
    if (renameRestartsSender(*stream) && unique != stream->name.get()) {
        QPointer<StreamTitle> self(this);
        asking_ = true;
        confirmation_ = askNDIRenameConfirmation(this, [self](bool proceed) {
            if (!self)
                return;
            if (const auto s = self->stream_.lock(); s && proceed)
                s->name = self->field_->text();
            // Either answer ends the edit; after a refusal the label still shows the old name,
            // because the stream was not touched.
            self->abandon();
        });
        asking_ = false;
        return;
    }
    stream->name = unique;
    abandon();
}

bool StreamTitle::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == label_ && event->type() == QEvent::MouseButtonDblClick) {
        enterEditing();
        return true;
    }
    if (watched == field_) {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            abandon();
            return true;
        }
        // Clicking elsewhere abandons the edit (not the confirmation taking focus).
        if (event->type() == QEvent::FocusOut && editing() && !confirmation_ && !asking_)
            abandon();
    }
    // A focus loss is passed on even after it abandoned the edit, so the field still does its own
    // handling; only the double click and Escape are consumed.
    return QWidget::eventFilter(watched, event);
}

} // namespace mivo::ui
