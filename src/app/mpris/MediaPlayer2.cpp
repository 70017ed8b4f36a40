/*
 * Answers the desktop's questions about the program's identity with fixed strings and hands Raise
 * on to the owning Mpris2.
 */
#include "app/mpris/MediaPlayer2.h"

#include "app/mpris/Mpris2.h"

MediaPlayer2::MediaPlayer2(Mpris2 *owner) : QDBusAbstractAdaptor(owner), m_owner(owner) {}

QString MediaPlayer2::Identity() const
{
    return QStringLiteral("Quillory");
}

QString MediaPlayer2::DesktopEntry() const
{
    return QStringLiteral(QUILLORY_APP_ID);
}

void MediaPlayer2::Raise()
{
    m_owner->raiseWindow();
}
