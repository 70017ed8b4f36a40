#pragma once

#include "protocol/ListText.h"

#include <QAbstractListModel>
#include <QByteArray>

#include <vector>

// The entries of a list box, kept as the bytes that came off the wire. A remote list of a million
// files is one block of text and the places of its lines; only the rows on screen become QStrings.
class EntryListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    using QAbstractListModel::QAbstractListModel;

    static inline const QString kMimeType = QStringLiteral("text/plain");

    int count() const { return int(m_spans.size()); }
    QByteArray bytesAt(int row) const;
    QString textAt(int row) const;

    void append(const QByteArray &entry);
    bool removeAt(int row);
    void clear();
    // Replaces every entry by the lines of a list text; on std::bad_alloc the old entries stay.
    void setListText(QByteArray listText);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    Qt::DropActions supportedDragActions() const override;

private:
    QByteArray m_text;
    std::vector<protocol::EntrySpan> m_spans;
};
