/*
 * Records each box, runs the onShow hook, then takes the answer from the head of one script shared
 * by message and input boxes. A missing or mismatched answer is noted in problems and a default is
 * returned, so the caller carries on.
 */
#include "ScriptedDialogs.h"

MsgResult ScriptedDialogs::MsgBox(const QString &prompt, MsgButtons buttons, MsgIcon icon, const QString &title)
{
    const Box box{false, prompt, title, buttons, icon};
    shown.append(box);
    // Runs before the script is looked at, so the hook can still queue the answer to this very
    // box.
    if (onShow)
        onShow(box);
    if (m_script.isEmpty() || !std::holds_alternative<MsgResult>(m_script.first())) {
        problems.append(QStringLiteral("unanswered message box \"%1\": %2").arg(title, prompt));
        return buttons == MsgButtons::OK ? MsgResult::OK : MsgResult::No;
    }
    return std::get<MsgResult>(m_script.takeFirst());
}

std::optional<QString> ScriptedDialogs::InputBox(const QString &prompt, const QString &title, const QString &value)
{
    const Box box{true, prompt, title, MsgButtons::OK, MsgIcon::None, value};
    shown.append(box);
    if (onShow)
        onShow(box);
    if (!m_script.isEmpty() && std::holds_alternative<Cancel>(m_script.first())) {
        m_script.removeFirst();
        return std::nullopt;
    }
    // An answer of the wrong kind stays at the head, so scriptDone() remains false.
    if (m_script.isEmpty() || !std::holds_alternative<QString>(m_script.first())) {
        problems.append(QStringLiteral("unanswered input box \"%1\": %2").arg(title, prompt));
        return std::nullopt;
    }
    return std::get<QString>(m_script.takeFirst());
}
