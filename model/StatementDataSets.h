#pragma once
// Column layouts of the statement tables: the account, the company, the bills, the closed
// trades, the fund movements and their sums. Column names pair with record fields ignoring
// case when a list writes itself into a table (SaveToDataSet).

#include <span>
#include <vector>

#include "core/MemTable.h"

namespace corvane {

struct TDataSetColumn {
    const char* name;
    TableFieldType type;
    int width;  // characters of a text column; 0 for the other types
};

const std::vector<TDataSetColumn>& CustomerDataSetColumns();
const std::vector<TDataSetColumn>& CompanyDataSetColumns();
// Positions and pending orders alike; "TradeNum" is filled by the report (lots).
const std::vector<TDataSetColumn>& BillDataSetColumns();
// Closed trades; "TradeNum" is filled by the report (lots).
const std::vector<TDataSetColumn>& HistoryDataSetColumns();
const std::vector<TDataSetColumn>& FundDataSetColumns();
const std::vector<TDataSetColumn>& FundSummDataSetColumns();

// Adds the columns to a closed table; false when one cannot be added.
bool DefineDataSetColumns(TMemTable& table, std::span<const TDataSetColumn> columns);

}  // namespace corvane
