#pragma once

#include "commandparser.h"
#include "medialist.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QThread>

#include <memory>

class LibraryCache;

// The media folder's list as the player serves it. The folder is read on a thread of its own,
// which hands back a finished list; the list and its names swap in one step on the thread that
// owns this object, so that every client's commands are answered while a read runs.
class MediaLibrary : public QObject
{
    Q_OBJECT

public:
    explicit MediaLibrary(const QString &canonicalRoot, QObject *parent = nullptr);
    explicit MediaLibrary(const QByteArray &root, QObject *parent = nullptr);
    // Waits for a read under way to end.
    ~MediaLibrary() override;

    // Brings the list up to date with the folder in the background, unless that is already
    // under way; listReady() follows.
    void refresh();
    bool isRefreshing() const { return m_refreshing; }
    // How long the refresh under way has run.
    qint64 refreshingMs() const { return m_refreshing ? m_refreshClock.elapsed() : 0; }
    // True once a list has been read.
    bool hasList() const { return m_hasList; }

    // The list last read: the same object until a read finds a change. Shared, never copied.
    std::shared_ptr<const MediaList> list() const { return m_list; }
    // The names of that list, for finding where a name in "01" ends. The object stays the same;
    // its contents follow the list.
    const KnownNames &knownNames() const { return m_knownNames; }

    const QByteArray &root() const { return m_root; }
    // Folders read since the start, by every refresh that has ended.
    int foldersRead() const { return m_foldersRead; }

signals:
    // A refresh ended, having read `foldersRead` folders; `changed` when it brought a list other
    // than the one before.
    void listReady(bool changed, int foldersRead);

private:
    QByteArray m_root;
    std::unique_ptr<LibraryCache> m_cache; // used on the reading thread only
    QThread m_thread;
    QObject *m_worker = nullptr; // lives on m_thread
    std::shared_ptr<const MediaList> m_list;
    KnownNames m_knownNames;
    bool m_refreshing = false;
    QElapsedTimer m_refreshClock;
    bool m_hasList = false;
    int m_foldersRead = 0;
};
