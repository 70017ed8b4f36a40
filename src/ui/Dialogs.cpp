/*
 * Shows the program's modal message and input boxes with Qt's stock dialogs, each built on the
 * stack and run by exec(), so a call returns only once its box is closed. Message boxes are listed
 * in m_open while they run, which lets closeBox() end one from an event handled meanwhile.
 */
#include "ui/Dialogs.h"

#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>

MsgResult QtDialogs::MsgBox(const QString &prompt, MsgButtons buttons, MsgIcon icon, const QString &title)
{
    QMessageBox box(icon == MsgIcon::Critical ? QMessageBox::Critical : QMessageBox::NoIcon, title, prompt,
                    buttons == MsgButtons::YesNo ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok, m_parent);
    // Error descriptions and titles may carry text from the network: never markup.
    box.setTextFormat(Qt::PlainText);
    m_open.append(&box);
    const int answer = box.exec();
    m_open.removeAll(&box);
    if (buttons == MsgButtons::OK)
        return MsgResult::OK;
    // Whatever is not Yes counts as No, including a box dismissed with Escape.
    return answer == QMessageBox::Yes ? MsgResult::Yes : MsgResult::No;
}

std::optional<QString> QtDialogs::InputBox(const QString &prompt, const QString &title, const QString &value)
{
    QInputDialog dialog(m_parent);
    dialog.setWindowTitle(title);
    dialog.setLabelText(prompt);
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setTextValue(value);
    // Comes after setTextValue(), because setting a line edit's text drops its selection.
    if (auto *field = dialog.findChild<QLineEdit *>())
        field->selectAll();
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    // An empty field accepted with OK gives an empty string, distinct from the nullopt of Cancel.
    return dialog.textValue();
}

std::optional<QString> QtDialogs::PasswordBox(const QString &prompt, const QString &title)
{
    QInputDialog dialog(m_parent);
    dialog.setWindowTitle(title);
    dialog.setLabelText(prompt);
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setTextEchoMode(QLineEdit::Password);
    if (auto *label = dialog.findChild<QLabel *>())
        label->setTextFormat(Qt::PlainText); // the host may come from the network
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.textValue();
}

void QtDialogs::closeBox(const QString &title)
{
    for (const QPointer<QMessageBox> &box : std::as_const(m_open)) {
        // done() only ends the box's event loop; MsgBox() takes the entry out of m_open after
        // exec() returns, so the list does not change during this loop.
        if (box && box->windowTitle() == title)
            box->done(box->standardButtons().testFlag(QMessageBox::No) ? QMessageBox::No : QMessageBox::Ok);
    }
}
