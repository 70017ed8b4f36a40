/*
 * Records a box, runs onShow, then takes the answer from the head of a single queue that both
 * kinds of box share, so answers must be queued in the order the boxes will appear.
 */
#include "ScriptedDialogs.h"

MsgResult ScriptedDialogs::MsgBox(const QString &prompt, MsgButtons buttons, MsgIcon icon, const QString &title)
{
    const Box box{false, prompt, title, buttons, icon};
    shown.append(box);
    if (onShow)
        onShow(box);
    // An answer of the wrong kind stays at the head for a later box.
    if (m_script.isEmpty() || !std::holds_alternative<MsgResult>(m_script.first())) {
        problems.append(QStringLiteral("unanswered message box \"%1\": %2").arg(title, prompt));
        return buttons == MsgButtons::OK ? MsgResult::OK : MsgResult::No;
    }
    return std::get<MsgResult>(m_script.takeFirst());
}

QString ScriptedDialogs::InputBox(const QString &prompt, const QString &title)
{
    const Box box{true, prompt, title, MsgButtons::OK, MsgIcon::None};
    shown.append(box);
    if (onShow)
        onShow(box);
    if (m_script.isEmpty() || !std::holds_alternative<QString>(m_script.first())) {
        problems.append(QStringLiteral("unanswered input box \"%1\": %2").arg(title, prompt));
        return QString();
    }
    return std::get<QString>(m_script.takeFirst());
}
