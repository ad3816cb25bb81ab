#pragma once
// One catalogue command in the command list: title, description, the link
// to its related command, its OSC message for the simulated target (read
// only, or in place editors), the host tag, and the controls: copy the
// complete message, edit, and the command's enable switch. A switched-off
// command shows at 0.52 opacity. The typed values live in a
// `CommandCardState` that the list keeps per command.

#include "model/CommandCardState.h"
#include "model/OSCCommand.h"
#include "model/SimulatorTarget.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QBoxLayout;
class QGraphicsOpacityEffect;
class QLabel;

namespace mivo::oscbrowser {

class ArgumentEditor;
class CaptionOverlay;
class CardReadOnlyMessage;
class CopyButton;
class InteractiveTargetEditor;
class RelatedCommandLink;
class SymbolButton;
class ToggleSwitch;

class CommandCard : public QWidget {
    Q_OBJECT
public:
    static constexpr double kCopyFeedbackSeconds = 1.2;
    static constexpr double kDisabledOpacity = 0.52;

    struct Inputs {
        OSCCommand command;
        SimulatorTarget target = SimulatorTarget::userName;
        QString targetValue;
        std::optional<OSCCommand> relatedCommand;
        bool usesCompactLayout = false;
        bool isActive = true;
        QString oscPrepend;
    };
    struct Actions {
        std::function<bool()> isEnabled;
        std::function<void(bool)> setEnabled;
        std::function<void(const OSCCommand&)> navigateToRelatedCommand;
    };

    CommandCard(std::shared_ptr<CommandCardState> state, Actions actions, QWidget* parent = nullptr);
    ~CommandCard() override;

    void setInputs(const Inputs& inputs);
    const Inputs& inputs() const { return inputs_; }
    CommandCardState& state() const { return *state_; }
    // Reads the enable flag again (another row of the same record may have switched it).
    void refreshEnabled();
    // Builds the message part again from the state (after an edit elsewhere).
    void refreshMessage();

    // The complete example message, as copied.
    QString completeMessage() const;
    bool hasEditableArguments() const;
    std::optional<QString> hostRequirementLabel() const;
    void setHovering(bool on);
    bool isHovering() const { return hovering_; }
    void copyInteractiveMessage();
    void toggleEditing();

    // Parts, for tests and the list.
    QLabel* titleLabel() const { return title_; }
    QLabel* hostTag() const { return hostTag_; }
    QLabel* inactiveTag() const { return inactive_; }
    CopyButton* copyButton() const { return copy_; }
    SymbolButton* editButton() const { return edit_; }
    ToggleSwitch* enableSwitch() const { return switch_; }
    RelatedCommandLink* relatedLink() const { return related_; }
    CardReadOnlyMessage* readOnlyMessage() const { return readOnly_; }
    QWidget* interactiveMessage() const { return interactive_; }
    InteractiveTargetEditor* targetEditor() const { return targetEditor_; }
    const std::vector<ArgumentEditor*>& argumentEditors() const { return editors_; }
    CaptionOverlay* captionOverlay() const { return overlay_; }
    double cardOpacity() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

signals:
    // The card's height may differ now (contents or layout changed).
    void contentChanged();

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;

private:
    void buildInfo();
    void buildMessage();
    void arrange();
    void updateControls();
    void placeHostTag();
    QWidget* makeInteractiveMessage();
    QString effectiveTargetValue() const { return state_->effectiveTargetValue(inputs_.targetValue); }

    std::shared_ptr<CommandCardState> state_;
    Actions actions_;
    Inputs inputs_;
    bool built_ = false;
    bool hovering_ = false;

    QBoxLayout* content_ = nullptr;
    QWidget* info_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* description_ = nullptr;
    RelatedCommandLink* related_ = nullptr;
    QWidget* messageColumn_ = nullptr;
    QBoxLayout* messageRow_ = nullptr;
    QWidget* message_ = nullptr;
    CardReadOnlyMessage* readOnly_ = nullptr;
    QWidget* interactive_ = nullptr;
    InteractiveTargetEditor* targetEditor_ = nullptr;
    std::vector<ArgumentEditor*> editors_;
    CopyButton* copy_ = nullptr;
    SymbolButton* edit_ = nullptr;
    QLabel* inactive_ = nullptr;
    ToggleSwitch* switch_ = nullptr;
    QLabel* hostTag_ = nullptr;
    CaptionOverlay* overlay_ = nullptr;
    QGraphicsOpacityEffect* dim_ = nullptr;
};

} // namespace mivo::oscbrowser
