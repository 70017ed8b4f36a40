/*
 * Lays out a private folder tree with a ready settings file, then builds an environment whose XDG
 * and temporary paths point into it. The constructor must have made the tree before a program is
 * started with environment(); the data and cache folders are only named there, not created.
 */
#include "ProgramHome.h"

#include <QDir>
#include <QFile>

ProgramHome::ProgramHome()
{
    QDir(m_dir.path()).mkpath(QStringLiteral("config/Quillory"));
    QFile conf(path(QStringLiteral("config/Quillory/Quillory.conf")));
    if (conf.open(QIODevice::WriteOnly))
        conf.write("[Settings]\nIP=127.0.0.1\nPort=1\n");
    QDir(m_dir.path()).mkpath(QStringLiteral("tmp"));
    // A runtime folder is the user's alone.
    QDir(m_dir.path()).mkpath(QStringLiteral("runtime"));
    QFile::setPermissions(path(QStringLiteral("runtime")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QString ProgramHome::path(const QString &inside) const
{
    return inside.isEmpty() ? m_dir.path() : m_dir.filePath(inside);
}

QProcessEnvironment ProgramHome::environment() const
{
    // Starting from the system's environment keeps the rest, such as PATH, for the program.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), path(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), path(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), path(QStringLiteral("cache")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), path(QStringLiteral("runtime")));
    env.insert(QStringLiteral("TMPDIR"), path(QStringLiteral("tmp")));
    // Nothing here creates a socket at this path, so a connection to the session bus fails instead
    // of reaching the user's own.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + path(QStringLiteral("no-bus")));
    return env;
}
