#pragma once

#include <QString>

class QWidget;

// Every message box and input box of the program goes through this seam, so the window's handlers can
// be driven by a script in tests.
enum class MsgButtons { OK, YesNo };
enum class MsgIcon { None, Critical };
enum class MsgResult { OK, Yes, No };

class Dialogs
{
public:
    virtual ~Dialogs() = default;
    // A modal message box; the text is shown as plain text.
    virtual MsgResult MsgBox(const QString &prompt, MsgButtons buttons, MsgIcon icon, const QString &title) = 0;
    // A modal input box with an empty field; Cancel gives empty text.
    virtual QString InputBox(const QString &prompt, const QString &title) = 0;
};

// The real, modal Qt dialogues.
class QtDialogs : public Dialogs
{
public:
    explicit QtDialogs(QWidget *parent = nullptr) : m_parent(parent) {}
    void setParent(QWidget *parent) { m_parent = parent; }
    MsgResult MsgBox(const QString &prompt, MsgButtons buttons, MsgIcon icon, const QString &title) override;
    QString InputBox(const QString &prompt, const QString &title) override;

private:
    QWidget *m_parent;
};
