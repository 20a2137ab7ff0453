// The rows of an open query as a table model for the grid. Cells are formatted when the view asks
// for them, so only what is on screen is ever turned into text: a million rows cost nothing more
// than the rows themselves.
#pragma once

#include <QAbstractTableModel>

#include "db/result_set.h"
#include "format/format_settings.h"

namespace kelta::gui {

class ResultSetModel : public QAbstractTableModel {
    Q_OBJECT

public:
    explicit ResultSetModel(QObject* parent = nullptr);

    // Shows the rows of `rows`, which must stay alive and unchanged until the next call; nullptr shows
    // nothing. Dates and times are written with `process`, numbers with "." as decimal separator, texts
    // converted from Windows-1252, NULL as an empty cell.
    void setResultSet(const db::ResultSet* rows, const format::FormatSettings& process);
    void clear() { setResultSet(nullptr, m_process); }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    QString cellText(std::size_t row, std::size_t column) const;
    bool isNumeric(std::size_t column) const;

    const db::ResultSet* m_rows = nullptr;
    int m_rowCount = 0;
    int m_columnCount = 0;
    format::FormatSettings m_process;
};

}  // namespace kelta::gui
