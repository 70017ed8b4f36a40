#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

// Folders of its own for a run of the real program, inside one temporary directory: settings that name
// a target (127.0.0.1, port 1), so that no prompt comes, and per-user config, data, cache, runtime and
// temporary folders, so that nothing of the user's or of another test's is touched. No session bus.
//
//     ProgramHome home;
//     program.setProcessEnvironment(home.environment());
class ProgramHome
{
public:
    ProgramHome();

    bool isValid() const { return m_dir.isValid(); }
    // The folder itself, or a path inside it: "config", "data", "cache", "runtime", "tmp".
    QString path(const QString &inside = QString()) const;
    // The system's environment with the folders above, and no display or platform chosen.
    QProcessEnvironment environment() const;

private:
    QTemporaryDir m_dir;
};
