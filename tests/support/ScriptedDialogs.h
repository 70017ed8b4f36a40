#pragma once

#include "ui/Dialogs.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <variant>

// Answers the window's message and input boxes from a script, and records every box shown, so tests
// can check titles, texts, buttons and icons without a nested event loop.
class ScriptedDialogs : public Dialogs
{
public:
    struct Box
    {
        bool input = false;
        QString prompt;
        QString title;
        MsgButtons buttons = MsgButtons::OK;
        MsgIcon icon = MsgIcon::None;
        QString value; // what an input box's field started with
    };

    // Queues the answer to the next message box (Yes, No or OK).
    void answer(MsgResult result) { m_script.push_back(result); }
    // Queues the text typed into the next input box (replacing what it offered), and OK.
    void type(const QString &text) { m_script.push_back(text); }
    // Queues Cancel for the next input box.
    void cancel() { m_script.push_back(Cancel{}); }

    // Every box shown, in order.
    QList<Box> shown;
    // Boxes that came with no answer, or the wrong kind of answer, queued.
    QStringList problems;
    // Runs as each box is shown, before it is answered: lets a test look at the window meanwhile.
    std::function<void(const Box &)> onShow;

    bool scriptDone() const { return m_script.isEmpty(); }

    MsgResult MsgBox(const QString &prompt, MsgButtons buttons, MsgIcon icon, const QString &title) override;
    std::optional<QString> InputBox(const QString &prompt, const QString &title, const QString &value) override;

private:
    struct Cancel
    {
    };
    QList<std::variant<MsgResult, QString, Cancel>> m_script;
};
