#include "medialibrary.h"

#include "librarycache.h"

#include <QFile>

MediaLibrary::MediaLibrary(const QString &canonicalRoot, QObject *parent)
    : MediaLibrary(QFile::encodeName(canonicalRoot), parent)
{
}

MediaLibrary::MediaLibrary(const QByteArray &root, QObject *parent)
    : QObject(parent)
    , m_root(FolderPaths::withoutTrailingSlash(root))
    , m_cache(std::make_unique<LibraryCache>(m_root))
    , m_worker(new QObject)
    , m_list(m_cache->list())
{
    m_thread.setObjectName(QStringLiteral("folder reader"));
    m_worker->moveToThread(&m_thread);
    m_thread.start();
}

MediaLibrary::~MediaLibrary()
{
    m_thread.quit();
    m_thread.wait();
    delete m_worker;
}

void MediaLibrary::refresh()
{
    if (m_refreshing)
        return;
    m_refreshing = true;
    m_refreshClock.start();
    LibraryCache *cache = m_cache.get();
    QMetaObject::invokeMethod(m_worker, [this, cache] {
        auto update = std::make_shared<LibraryCache::Update>(cache->refresh());
        // Back on the owner's thread; dropped unread if the library is gone by then.
        QMetaObject::invokeMethod(this, [this, update] {
            m_refreshing = false;
            m_hasList = true;
            m_foldersRead += update->foldersRead;
            const bool changed = update->list != m_list;
            m_list = update->list;
            if (update->names)
                m_knownNames = std::move(*update->names);
            emit listReady(changed, update->foldersRead);
            // The old list and what was made of it are gone now (or once sent): handed back on
            // the reading thread, so that this one does not wait for it.
            if (changed)
                QMetaObject::invokeMethod(m_worker, &LibraryCache::giveBackMemory, Qt::QueuedConnection);
        }, Qt::QueuedConnection);
    }, Qt::QueuedConnection);
}
