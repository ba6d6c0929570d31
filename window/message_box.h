#pragma once
// Every message box of the program goes through here, so that tests can
// answer them instead of a modal window blocking the run.

#include <QString>
#include <functional>
#include <vector>

class QWidget;

enum class MessageIcon { None, Exclamation, Stop, Information };

struct ShownMessage {
    QString caption;
    QString text;
    MessageIcon icon = MessageIcon::None;
};

class MessageBox {
public:
    // Shows a modal box with an OK button.
    static void Show(QWidget* parent, const QString& caption, const QString& text, MessageIcon icon);

    // Caption of the program's own boxes: the program file's name without extension.
    static QString ProgramCaption();

    // Test mode: boxes are recorded, never shown, and the hook (if any) is
    // called for each one as it would have appeared.
    static void SetTestMode(bool on);
    static void SetHook(std::function<void(const ShownMessage&)> hook);
    static const std::vector<ShownMessage>& Shown();
    static void ClearShown();
};
