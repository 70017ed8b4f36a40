#pragma once

#include "protocol/ListText.h"

#include <QAbstractListModel>
#include <QByteArray>
#include <QMimeData>

#include <vector>

// A dragged entry: its shown text for other programs, and its own bytes for the window's lists, so
// that a drop from one list to the other keeps them exactly whatever text they show.
class EntryMimeData : public QMimeData
{
    Q_OBJECT

public:
    QByteArray bytes;
};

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
    // The entry's whole text as shown: UTF-8 when its bytes are, else one Windows-1252 character a byte.
    QString textAt(int row) const;
    // What its row paints: the shown text of a bounded part of it.
    QString shownAt(int row) const;

    // The bytes for text from outside (a drop from another program, anything typed): those of the
    // first entry that shows that same text, else the text's UTF-8.
    QByteArray bytesForText(QStringView text) const;
    // The bytes that dropped data stands for: a dragged entry's own, else those for its plain text.
    QByteArray bytesFor(const QMimeData *data) const;

    // The first entry from `from` on, wrapping round past the end, whose painted text starts with
    // prefix regardless of letter case; -1 when none does.
    int findPrefix(QStringView prefix, int from) const;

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
    QByteArrayView viewAt(int row) const;

    QByteArray m_text;
    std::vector<protocol::EntrySpan> m_spans;
};
