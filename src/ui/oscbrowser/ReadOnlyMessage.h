#pragma once
// The small views with which a card shows its command's OSC message without
// editing it: the coloured address (a click copies the address alone), the
// target and argument values with their captions on hover, the values a
// card's editor cannot edit, the link to the related command, and the copy
// button with its copied look.

#include "BrowserControls.h"

#include "model/CommandSyntaxBuilder.h"
#include "model/OSCCommand.h"
#include "model/SimulatorTarget.h"

#include <QAbstractButton>
#include <QWidget>

#include <functional>

namespace mivo::oscbrowser {

class CaptionOverlay;

// The address as coloured runs: prefix blue, target path green, word bold.
// Its characters are those of CommandSyntaxBuilder::address.
std::vector<StyledRun> commandAddressText(const OSCCommand& command, SimulatorTarget target, const QString& oscPrepend,
                                          double fontSize);

// Puts `text` on the clipboard as plain text, replacing what was there.
void copyToClipboard(const QString& text);

// A value of the message: hover shows its caption under it.
class ReadOnlyCommandComponent : public QWidget {
    Q_OBJECT
public:
    ReadOnlyCommandComponent(const QString& value, const QString& label, const QColor& color, CaptionOverlay* overlay,
                             QWidget* parent = nullptr);
    QString value() const { return value_; }
    QString label() const { return label_; }
    bool isHovering() const { return hovering_; }
    void setHovering(bool on);

protected:
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;

private:
    QString value_, label_;
    WrappingText* text_;
    QPointer<CaptionOverlay> overlay_;
    bool hovering_ = false;
};

// The address as a button: a click copies the address alone.
class ReadOnlyAddressComponent : public QAbstractButton {
    Q_OBJECT
public:
    ReadOnlyAddressComponent(std::vector<StyledRun> address, std::function<void()> action, CaptionOverlay* overlay,
                             QWidget* parent = nullptr);
    bool isHovering() const { return hovering_; }
    void setHovering(bool on);

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;

private:
    WrappingText* text_;
    QPointer<CaptionOverlay> overlay_;
    bool hovering_ = false;
};

// A value with its caption always shown (the editor's fixed target values).
class ReadOnlyArgument : public QWidget {
    Q_OBJECT
public:
    ReadOnlyArgument(const QString& value, const QString& label, QWidget* parent = nullptr);
};

// The whole read-only message: address, target values, argument values.
class CardReadOnlyMessage : public QWidget {
    Q_OBJECT
public:
    struct Content {
        OSCCommand command;
        SimulatorTarget target = SimulatorTarget::userName;
        QString effectiveTargetValue;
        OSCArgumentList descriptors;
        ArgumentValues argumentValues;
        ArgumentKinds argumentKinds;
        QString oscPrepend;
    };
    CardReadOnlyMessage(const Content& content, CaptionOverlay* overlay, QWidget* parent = nullptr);
    ReadOnlyAddressComponent* address() const { return address_; }
    const std::vector<ReadOnlyCommandComponent*>& components() const { return components_; }

private:
    ReadOnlyAddressComponent* address_ = nullptr;
    std::vector<ReadOnlyCommandComponent*> components_;
};

// The link from a card to its related command.
class RelatedCommandLink : public QAbstractButton {
    Q_OBJECT
public:
    RelatedCommandLink(const OSCCommand& command, const OSCCommand& related, SimulatorTarget target,
                       const QString& oscPrepend, QWidget* parent = nullptr);
    // "RESPONSE TO" for a card of an outgoing message, "OUTPUT RESPONSE" for an incoming command.
    static QString prefix(const OSCCommand& command);
    QString heading() const;
    bool isHovering() const { return hovering_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;

private:
    QLabel* heading_;
    WrappingText* address_;
    bool hovering_ = false;
};

// The copy button: a symbol, its copied look while `didCopy`.
class CopyButton : public SymbolButton {
    Q_OBJECT
public:
    CopyButton(const QString& helpText, QWidget* parent = nullptr);
    void setDidCopy(bool didCopy);
    bool didCopy() const { return didCopy_; }

private:
    bool didCopy_ = false;
};

} // namespace mivo::oscbrowser
