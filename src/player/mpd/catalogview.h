#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <memory>
#include <vector>

class MediaLibrary;
class MediaList;

// The folder's files as the MPD face looks them up: the names of the library's last list, in
// its order, and an index in byte order to find a file or a folder. The names stay in the list
// text they came from. Names with a line feed are left out: the protocol cannot carry them.
class CatalogView
{
public:
    // Rebuilds the view when the library's list is another than the one it shows.
    void refresh(const MediaLibrary &library);
    // Lets go of the list shown, so that an old list is not kept alive; the next refresh rebuilds.
    void release();

    const std::vector<QByteArrayView> &names() const { return m_names; }
    bool hasFile(QByteArrayView name) const;
    // True for "" (the folder itself) and for every folder that holds a listed file.
    bool hasFolder(QByteArrayView folder) const;
    // The listed files in `folder` and below, in list order.
    std::vector<QByteArrayView> filesUnder(QByteArrayView folder) const;
    // How many times the view was rebuilt: the database's version.
    int generation() const { return m_generation; }

private:
    std::shared_ptr<const MediaList> m_list; // the list the names point into
    int m_generation = 0;
    std::vector<QByteArrayView> m_names;
    const std::vector<QByteArrayView> &sorted() const;
    mutable std::vector<QByteArrayView> m_sorted; // byte order, for look-ups
};
