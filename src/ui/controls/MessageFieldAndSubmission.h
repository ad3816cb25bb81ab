#pragma once
// The private chat entry: a text field (450 points wide, five lines high,
// "Message <name>" or "Message group" while empty) and a "Send" button.
// Return and "Send" both send the text through PrivateChat: one one-to-one
// message per recipient, in order, each retried while the meeting refuses
// it. The text belongs to the caller (`message`), so it outlives the field.
//
// - The text never exceeds `characterLimit` characters, counted as the
//   reader sees them (grapheme clusters: an emoji with modifiers is one);
//   a longer text, typed or pasted, keeps its first `characterLimit`.
// - After a send every recipient accepted, the field is emptied, unless
//   the operator has changed the text meanwhile (what was typed during the
//   send stays). A send that was refused to the end, or made without a
//   meeting, leaves the text in place (the sender logs why).
// - Each submission is a send of its own; the field stays editable.
// Main thread only.

#include "features/participantactions/PrivateChat.h"

#include "core/Observable.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QPlainTextEdit;
class QPushButton;

namespace mivo::ui {

class MessageFieldAndSubmission : public QWidget {
    Q_OBJECT
public:
    static constexpr int kFieldWidth = 450;
    static constexpr int kVisibleLines = 5;

    MessageFieldAndSubmission(Observable<QString>& message, int characterLimit,
                              std::function<std::vector<ChatRecipient>()> recipients, bool isMessagingGroup,
                              QWidget* parent = nullptr);
    ~MessageFieldAndSubmission() override;

    QPlainTextEdit* field() const { return field_; }
    QPushButton* sendButton() const { return send_; }
    QString placeholderText() const;
    // Return in the field, or "Send".
    void submit();
    // Sends not finished yet.
    int sendsInFlight() const { return inFlight_; }

    // Characters as the reader counts them, and a text cut to `limit` of them.
    static int graphemeCount(const QString& text);
    static QString firstGraphemes(const QString& text, int limit);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fieldEdited();
    void showMessage(const QString& text);

    Observable<QString>& message_;
    int limit_;
    std::function<std::vector<ChatRecipient>()> recipients_;
    bool group_;
    QPlainTextEdit* field_ = nullptr;
    QPushButton* send_ = nullptr;
    bool writing_ = false;
    int inFlight_ = 0;
    Subscription messageSub_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace mivo::ui
