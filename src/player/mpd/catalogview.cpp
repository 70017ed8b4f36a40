/*
 * Splits the library's list text into views once per list and answers look-ups from them. The
 * views own no bytes, so they are valid only while the list is held, which is why refresh() and
 * release() replace list and names together. Call refresh() before looking anything up.
 */
#include "catalogview.h"

#include "medialibrary.h"
#include "medialist.h"

#include <algorithm>

void CatalogView::refresh(const MediaLibrary &library)
{
    const std::shared_ptr<const MediaList> list = library.list();
    if (list == m_list)
        return;
    m_list = list; // a new list only when the folder changed
    ++m_generation;
    m_names.clear();
    const QByteArrayView text = m_list->text();
    m_names.reserve(size_t(m_list->count()));
    qsizetype from = 0;
    while (from < text.size()) {
        qsizetype end = text.indexOf("\r\n", from);
        if (end < 0)
            end = text.size();
        const QByteArrayView name = text.sliced(from, end - from);
        if (!name.isEmpty() && !name.contains('\n'))
            m_names.push_back(name);
        from = end + 2;
    }
    m_sorted.clear(); // made when a look-up first needs it: a whole listing does not
}

const std::vector<QByteArrayView> &CatalogView::sorted() const
{
    // Differing sizes mean the index is not built yet: refresh() empties it, and a built one has
    // as many entries as m_names.
    if (m_sorted.size() != m_names.size()) {
        m_sorted = m_names;
        std::sort(m_sorted.begin(), m_sorted.end());
    }
    return m_sorted;
}

void CatalogView::release()
{
    m_list.reset();
    m_names = {};
    m_sorted = {};
}

bool CatalogView::hasFile(QByteArrayView name) const
{
    return std::binary_search(sorted().cbegin(), sorted().cend(), name);
}

bool CatalogView::hasFolder(QByteArrayView folder) const
{
    if (folder.isEmpty())
        return true;
    const QByteArray prefix = folder.toByteArray() + '/';
    const std::vector<QByteArrayView> &names = sorted();
    // Names sharing a prefix are adjacent in byte order, so the first one not below it settles the
    // question. For "rock" the search passes "rock-live/a.ogg", since '-' sorts before '/'.
    const auto it = std::lower_bound(names.cbegin(), names.cend(), QByteArrayView(prefix));
    return it != names.cend() && it->startsWith(prefix);
}

std::vector<QByteArrayView> CatalogView::filesUnder(QByteArrayView folder) const
{
    if (folder.isEmpty())
        return m_names;
    const QByteArray prefix = folder.toByteArray() + '/';
    std::vector<QByteArrayView> files;
    // Walks the unsorted names, as the result has to keep list order.
    for (const QByteArrayView name : m_names) {
        if (name.startsWith(prefix))
            files.push_back(name);
    }
    return files;
}
