#pragma once
// A labelled UDP port field: every accepted keystroke is written to the
// bound port at once; a refused text shows the warning row and leaves the
// port as it was.

#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>

class QLabel;
class QLineEdit;

namespace mivo {

// A port text is accepted when it is decimal digits only, after at most one
// leading "+", with a value from 1 to 65535 (leading zeros allowed). Empty
// texts, spaces, signs other than one leading "+", 0 and values above 65535
// are refused.
std::optional<std::uint16_t> validatePortText(const QString& text);

class OscPortField : public QWidget {
    Q_OBJECT
public:
    inline static const QString kWarningText = QStringLiteral("The port must be a number between 1 and 65535");

    // `port` reads the bound port once, for the field's first text; `setPort`
    // receives every accepted value.
    OscPortField(const QString& label, std::uint16_t port, std::function<void(std::uint16_t)> setPort,
                 QWidget* parent = nullptr);

    QString label() const { return label_; }
    QLineEdit* lineEdit() const { return edit_; }
    bool warningShown() const { return displayWarning_; }
    // Shows a port set elsewhere (nothing is published). A text that already
    // stands for that port is left as typed.
    void showPort(std::uint16_t port);

private:
    void validateAndPublishUserInput(const QString& text);

    QString label_;
    std::function<void(std::uint16_t)> setPort_;
    QLineEdit* edit_ = nullptr;
    QWidget* warning_ = nullptr;
    bool displayWarning_ = false;
};

} // namespace mivo
