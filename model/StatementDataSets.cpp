/*
 * Lists the columns of each statement table as a static vector built on the first call and
 * returned by reference. DefineDataSetColumns adds one such list to a table, in vector order. A
 * table therefore gets its layout by passing one of these lists to DefineDataSetColumns before any
 * rows are written. The order within a vector is the order in which the columns are added.
 */
#include "model/StatementDataSets.h"

#include <QString>

namespace corvane {

// 43 columns. Text columns are 20, 50 or 100 characters wide, and every Integer, Float and
// DateTime column has width 0. Inserting a column in the middle moves every later column's
// position in the table.
const std::vector<TDataSetColumn>& CustomerDataSetColumns() {
    // A function-local static is initialized once, thread-safely, on the first call; every caller
    // then shares the same vector and name pointers. Each list here follows the same pattern.
    static const std::vector<TDataSetColumn> columns = {
        {"CustId", TableFieldType::Text, 20},       {"password", TableFieldType::Text, 20},
        {"itype", TableFieldType::Integer, 0},      {"CompId", TableFieldType::Text, 20},
        {"FirstName", TableFieldType::Text, 20},    {"LastName", TableFieldType::Text, 20},
        {"IDCard", TableFieldType::Text, 20},       {"BankName", TableFieldType::Text, 50},
        {"BankCode", TableFieldType::Text, 50},     {"Tel", TableFieldType::Text, 50},
        {"Fax", TableFieldType::Text, 50},          {"Email", TableFieldType::Text, 50},
        {"Mobile", TableFieldType::Text, 50},       {"Area", TableFieldType::Text, 20},
        {"Address", TableFieldType::Text, 100},     {"State", TableFieldType::Integer, 0},
        {"bOnline", TableFieldType::Integer, 0},    {"CommScale", TableFieldType::Float, 0},
        {"MnmtScale", TableFieldType::Float, 0},    {"dtOpen", TableFieldType::DateTime, 0},
        {"dtLogin", TableFieldType::DateTime, 0},   {"dtLogout", TableFieldType::DateTime, 0},
        {"IPLogin", TableFieldType::Text, 20},      {"Currency", TableFieldType::Text, 20},
        {"UnitSize", TableFieldType::Integer, 0},   {"Leverage", TableFieldType::Integer, 0},
        {"DefaultQty", TableFieldType::Integer, 0}, {"Balance", TableFieldType::Float, 0},
        {"Equity", TableFieldType::Float, 0},       {"Qty", TableFieldType::Integer, 0},
        {"Amount", TableFieldType::Integer, 0},     {"usedMrg", TableFieldType::Float, 0},
        {"usedMrgScale", TableFieldType::Float, 0}, {"usblMrg", TableFieldType::Float, 0},
        {"usblMrgScale", TableFieldType::Float, 0}, {"MC", TableFieldType::Float, 0},
        {"MinMC", TableFieldType::Float, 0},        {"Comm", TableFieldType::Float, 0},
        {"Mnmt", TableFieldType::Float, 0},         {"Prms", TableFieldType::Float, 0},
        {"MTMpl", TableFieldType::Float, 0},        {"Netpl", TableFieldType::Float, 0},
        {"OpenTrades", TableFieldType::Integer, 0},
    };
    return columns;
}

// 21 columns. "Password" and "state" differ in case from the customer list's "password" and
// "State", which does not matter because names pair ignoring case. The four prefix columns are
// only 2 characters wide.
const std::vector<TDataSetColumn>& CompanyDataSetColumns() {
    static const std::vector<TDataSetColumn> columns = {
        {"CompId", TableFieldType::Text, 20},       {"PCompID", TableFieldType::Text, 20},
        {"Password", TableFieldType::Text, 50},     {"Grade", TableFieldType::Integer, 0},
        {"CName", TableFieldType::Text, 100},       {"ShortName", TableFieldType::Text, 100},
        {"HomePage", TableFieldType::Text, 100},    {"Email", TableFieldType::Text, 100},
        {"Address", TableFieldType::Text, 100},     {"PostCode", TableFieldType::Text, 10},
        {"Fax", TableFieldType::Text, 50},          {"Tel", TableFieldType::Text, 20},
        {"Linker", TableFieldType::Text, 20},       {"Mobile", TableFieldType::Text, 50},
        {"Comm", TableFieldType::Float, 0},         {"Mnmt", TableFieldType::Float, 0},
        {"PCustIdPrefix", TableFieldType::Text, 2}, {"POrderIdPrefix", TableFieldType::Text, 2},
        {"CustIdPrefix", TableFieldType::Text, 2},  {"OrderIdPrefix", TableFieldType::Text, 2},
        {"state", TableFieldType::Integer, 0},
    };
    return columns;
}

// 31 columns. stype is a 4-character text here but a 10-character text in the fund list. dtOpen,
// ReOpenDt and validDt are DateTime. Qty, CloseQty, Amount and CloseAmount are Integer.
const std::vector<TDataSetColumn>& BillDataSetColumns() {
    static const std::vector<TDataSetColumn> columns = {
        {"FId", TableFieldType::Integer, 0},       {"BillId", TableFieldType::Text, 20},
        {"CustId", TableFieldType::Text, 20},      {"Symbol", TableFieldType::Text, 20},
        {"itype", TableFieldType::Integer, 0},     {"stype", TableFieldType::Text, 4},
        {"Qty", TableFieldType::Integer, 0},       {"CloseQty", TableFieldType::Integer, 0},
        {"dUnit", TableFieldType::Float, 0},       {"UnitSize", TableFieldType::Integer, 0},
        {"Amount", TableFieldType::Integer, 0},    {"CloseAmount", TableFieldType::Integer, 0},
        {"OpenPrice", TableFieldType::Float, 0},   {"Stop", TableFieldType::Float, 0},
        {"ClosePrice", TableFieldType::Float, 0},  {"pips", TableFieldType::Integer, 0},
        {"Comm", TableFieldType::Float, 0},        {"Prms", TableFieldType::Float, 0},
        {"MTMpl", TableFieldType::Float, 0},       {"Leverage", TableFieldType::Integer, 0},
        {"usedMrg", TableFieldType::Float, 0},     {"Price", TableFieldType::Float, 0},
        {"dtOpen", TableFieldType::DateTime, 0},   {"StopMPips", TableFieldType::Integer, 0},
        {"AlertAlias", TableFieldType::Text, 50},  {"AlertEmail", TableFieldType::Text, 100},
        {"ReOpenDt", TableFieldType::DateTime, 0}, {"validDt", TableFieldType::DateTime, 0},
        {"RefBillId", TableFieldType::Text, 20},   {"State", TableFieldType::Integer, 0},
        {"TradeNum", TableFieldType::Float, 0},
    };
    return columns;
}

// 24 columns. Upper-case names such as OPENBILLID, CLOSEDT, LEVERAGE and STATE still pair with
// fields spelt otherwise, since pairing ignores case. Both bill id columns are 20 characters wide,
// the same as BillId in the bill list.
const std::vector<TDataSetColumn>& HistoryDataSetColumns() {
    static const std::vector<TDataSetColumn> columns = {
        {"FId", TableFieldType::Integer, 0},       {"OPENBILLID", TableFieldType::Text, 20},
        {"CLOSEBILLID", TableFieldType::Text, 20}, {"CustId", TableFieldType::Text, 20},
        {"Symbol", TableFieldType::Text, 20},      {"itype", TableFieldType::Integer, 0},
        {"Qty", TableFieldType::Integer, 0},       {"dUnit", TableFieldType::Float, 0},
        {"UnitSize", TableFieldType::Integer, 0},  {"Amount", TableFieldType::Integer, 0},
        {"OpenPrice", TableFieldType::Float, 0},   {"OPENDT", TableFieldType::DateTime, 0},
        {"CLOSEPRICE", TableFieldType::Float, 0},  {"CLOSEDT", TableFieldType::DateTime, 0},
        {"Stop", TableFieldType::Float, 0},        {"Limit", TableFieldType::Float, 0},
        {"pips", TableFieldType::Integer, 0},      {"MTMpl", TableFieldType::Float, 0},
        {"Comm", TableFieldType::Float, 0},        {"Prms", TableFieldType::Float, 0},
        {"Netpl", TableFieldType::Float, 0},       {"LEVERAGE", TableFieldType::Integer, 0},
        {"STATE", TableFieldType::Integer, 0},     {"TradeNum", TableFieldType::Float, 0},
    };
    return columns;
}

// 20 columns. Symbol is 10 characters wide here against 20 in the bill and history lists. Amount
// is Float here but Integer in the customer, bill and history lists.
const std::vector<TDataSetColumn>& FundDataSetColumns() {
    static const std::vector<TDataSetColumn> columns = {
        {"FId", TableFieldType::Integer, 0},      {"CustId", TableFieldType::Text, 20},
        {"BillId", TableFieldType::Text, 20},     {"Symbol", TableFieldType::Text, 10},
        {"itype", TableFieldType::Integer, 0},    {"Qty", TableFieldType::Integer, 0},
        {"OpenPrice", TableFieldType::Float, 0},  {"ClosePrice", TableFieldType::Float, 0},
        {"dtOpen", TableFieldType::DateTime, 0},  {"dtClose", TableFieldType::DateTime, 0},
        {"stype", TableFieldType::Text, 10},      {"Fundtype", TableFieldType::Text, 10},
        {"BillType", TableFieldType::Text, 10},   {"des", TableFieldType::Text, 20},
        {"BefAmount", TableFieldType::Float, 0},  {"Amount", TableFieldType::Float, 0},
        {"LastAmount", TableFieldType::Float, 0}, {"dtLog", TableFieldType::DateTime, 0},
        {"autodo", TableFieldType::Integer, 0},   {"Active", TableFieldType::Integer, 0},
    };
    return columns;
}

// 21 columns. The integer iCustId sits beside the 20-character text CustId. The eight Amount_
// columns and the three balance columns are all Float.
const std::vector<TDataSetColumn>& FundSummDataSetColumns() {
    static const std::vector<TDataSetColumn> columns = {
        {"iCustId", TableFieldType::Integer, 0},   {"CustId", TableFieldType::Text, 20},
        {"compid", TableFieldType::Text, 20},      {"CompName", TableFieldType::Text, 100},
        {"custname", TableFieldType::Text, 100},   {"dtStart", TableFieldType::DateTime, 0},
        {"dtEnd", TableFieldType::DateTime, 0},    {"Balance_Start", TableFieldType::Float, 0},
        {"Amount_DP", TableFieldType::Float, 0},   {"Amount_WH", TableFieldType::Float, 0},
        {"Amount_PL", TableFieldType::Float, 0},   {"Amount_CF", TableFieldType::Float, 0},
        {"Amount_PF", TableFieldType::Float, 0},   {"Amount_FC", TableFieldType::Float, 0},
        {"Amount_AD", TableFieldType::Float, 0},   {"Amount_DV", TableFieldType::Float, 0},
        {"Balance_End", TableFieldType::Float, 0}, {"Balance", TableFieldType::Float, 0},
        {"Equity", TableFieldType::Float, 0},      {"usedMrg", TableFieldType::Float, 0},
        {"MTMpl", TableFieldType::Float, 0},
    };
    return columns;
}

// Adds columns in vector order and returns false at the first AddField that fails. Columns added
// before that failure are not removed. An empty span adds nothing and returns true.
bool DefineDataSetColumns(TMemTable& table, std::span<const TDataSetColumn> columns) {
    // Every name in these lists is plain ASCII, so fromLatin1 converts it unchanged.
    for (const TDataSetColumn& column : columns)
        if (!table.AddField(QString::fromLatin1(column.name), column.type)) return false;
    return true;
}

}  // namespace corvane
