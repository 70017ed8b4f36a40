#include "playlist/EntryListModel.h"

#include "connection/WireText.h"

#include <QMimeData>

QByteArray EntryListModel::bytesAt(int row) const
{
    if (row < 0 || row >= count())
        return QByteArray();
    const auto &span = m_spans[size_t(row)];
    return m_text.mid(span.offset, span.length);
}

QString EntryListModel::textAt(int row) const
{
    if (row < 0 || row >= count())
        return QString();
    const auto &span = m_spans[size_t(row)];
    return wire::toText(QByteArrayView(m_text).sliced(span.offset, span.length));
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
    return textAt(index.row());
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
    auto *data = new QMimeData;
    data->setText(textAt(indexes.first().row()));
    return data;
}

Qt::DropActions EntryListModel::supportedDragActions() const
{
    return Qt::CopyAction;
}
