#include "playlist/EntryListModel.h"

#include "connection/WireText.h"

#include <cstring>
#include <optional>

QByteArrayView EntryListModel::viewAt(int row) const
{
    const auto &span = m_spans[size_t(row)];
    return QByteArrayView(m_text).sliced(span.offset, span.length);
}

QByteArray EntryListModel::bytesAt(int row) const
{
    if (row < 0 || row >= count())
        return QByteArray();
    return viewAt(row).toByteArray();
}

QString EntryListModel::textAt(int row) const
{
    if (row < 0 || row >= count())
        return QString();
    return wire::displayText(viewAt(row));
}

QString EntryListModel::shownAt(int row) const
{
    if (row < 0 || row >= count())
        return QString();
    return wire::shownText(viewAt(row));
}

// Text shows as itself from two spellings at most: its UTF-8, and its Windows-1252 bytes when those
// are not valid UTF-8 (else they would show as something else). So the search compares bytes and
// decodes nothing.
QByteArray EntryListModel::bytesForText(QStringView text) const
{
    const QByteArray utf8 = wire::toUtf8(text);
    std::optional<QByteArray> single = wire::toCodePage(text);
    if (single && (*single == utf8 || wire::isUtf8(*single)))
        single.reset();
    const char *base = m_text.constData();
    for (const auto &span : m_spans) {
        if (span.length == utf8.size() && std::memcmp(base + span.offset, utf8.constData(), size_t(span.length)) == 0)
            return utf8;
        if (single && span.length == single->size()
            && std::memcmp(base + span.offset, single->constData(), size_t(span.length)) == 0)
            return *single;
    }
    return utf8;
}

QByteArray EntryListModel::bytesFor(const QMimeData *data) const
{
    if (const auto *entry = qobject_cast<const EntryMimeData *>(data))
        return entry->bytes;
    return data ? bytesForText(data->text()) : QByteArray();
}

int EntryListModel::findPrefix(QStringView prefix, int from) const
{
    const int n = count();
    if (n == 0 || prefix.isEmpty())
        return -1;
    const std::u32string folded = wire::caseFolded(prefix);
    const int start = (from < 0 || from >= n) ? 0 : from;
    for (int k = 0; k < n; ++k) {
        const int row = start + k < n ? start + k : start + k - n;
        if (wire::shownStartsWith(viewAt(row), folded))
            return row;
    }
    return -1;
}

void EntryListModel::append(const QByteArray &entry)
{
    const int row = count();
    beginInsertRows(QModelIndex(), row, row);
    m_spans.push_back({m_text.size(), entry.size()});
    m_text.append(entry);
    endInsertRows();
}

bool EntryListModel::removeAt(int row)
{
    if (row < 0 || row >= count())
        return false;
    beginRemoveRows(QModelIndex(), row, row);
    // The bytes stay in the block; playlists are short and the block goes with the next clear.
    m_spans.erase(m_spans.begin() + row);
    endRemoveRows();
    return true;
}

void EntryListModel::clear()
{
    beginResetModel();
    m_spans.clear();
    m_text.clear();
    endResetModel();
}

void EntryListModel::setListText(QByteArray listText)
{
    // Split before anything changes: a list too big for the memory left throws here and leaves the
    // old entries as they were.
    std::vector<protocol::EntrySpan> spans = protocol::splitListText(listText);
    // Shrinking copies every span; worth it only when much of the room is unused.
    if (spans.capacity() - spans.size() > spans.size() / 8)
        spans.shrink_to_fit();
    beginResetModel();
    m_text = std::move(listText);
    m_spans = std::move(spans);
    endResetModel();
}

int EntryListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant EntryListModel::data(const QModelIndex &index, int role) const
{
    if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole)
        return QVariant();
    return shownAt(index.row());
}

Qt::ItemFlags EntryListModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemNeverHasChildren;
}

QStringList EntryListModel::mimeTypes() const
{
    return {kMimeType};
}

QMimeData *EntryListModel::mimeData(const QModelIndexList &indexes) const
{
    if (indexes.isEmpty())
        return nullptr;
    auto *data = new EntryMimeData;
    const int row = indexes.first().row();
    data->bytes = bytesAt(row);
    data->setText(textAt(row));
    return data;
}

Qt::DropActions EntryListModel::supportedDragActions() const
{
    return Qt::CopyAction;
}
