#pragma once

#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QString>

#include <optional>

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
    // A modal input box whose field starts with `value`, all of it selected, so that typing replaces
    // it; nothing on Cancel.
    virtual std::optional<QString> InputBox(const QString &prompt, const QString &title, const QString &value) = 0;
    // A modal box for a password: plain text, its field masked; nothing on Cancel. A seam with no
    // masked field of its own (a test's script) answers it as an input box.
    virtual std::optional<QString> PasswordBox(const QString &prompt, const QString &title)
    {
        return InputBox(prompt, title, {});
    }
    // Closes a message box with this title that is still open, as if it had been answered No (OK for an
    // OK box): what it asked has been settled meanwhile. Nothing when none is open.
    virtual void closeBox(const QString &title) { Q_UNUSED(title); }
};

// The real, modal Qt dialogues.
class QtDialogs : public Dialogs
{
public:
    explicit QtDialogs(QWidget *parent = nullptr) : m_parent(parent) {}
    void setParent(QWidget *parent) { m_parent = parent; }
    MsgResult MsgBox(const QString &prompt, MsgButtons buttons, MsgIcon icon, const QString &title) override;
    std::optional<QString> InputBox(const QString &prompt, const QString &title, const QString &value) override;
    std::optional<QString> PasswordBox(const QString &prompt, const QString &title) override;
    void closeBox(const QString &title) override;

private:
    QWidget *m_parent;
    QList<QPointer<QMessageBox>> m_open; // the message boxes open now, the newest last
};
