#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <vector>

class MediaLibrary;

// The folder's files as the MPD face looks them up: the names of the library's last list, in
// its order, and an index in byte order to find a file or a folder. The names stay in the list
// text they came from. Names with a line feed are left out: the protocol cannot carry them.
class CatalogView
{
public:
    // Reads the library's list again (as a "00" does) and rebuilds the view when it changed.
    void refresh(MediaLibrary &library);

    const std::vector<QByteArrayView> &names() const { return m_names; }
    bool hasFile(QByteArrayView name) const;
    // True for "" (the folder itself) and for every folder that holds a listed file.
    bool hasFolder(QByteArrayView folder) const;
    // The listed files in `folder` and below, in list order.
    std::vector<QByteArrayView> filesUnder(QByteArrayView folder) const;
    // How many times the view was rebuilt: the database's version.
    int generation() const { return m_generation; }

private:
    QByteArray m_text; // the list transfer the names point into
    int m_readCount = -1;
    int m_generation = 0;
    std::vector<QByteArrayView> m_names;
    const std::vector<QByteArrayView> &sorted() const;
    mutable std::vector<QByteArrayView> m_sorted; // byte order, for look-ups
};
