#pragma once
// The side a trade request from a market view asks for.

namespace corvane {

// ttAll lets the order dialog ask the user for the side.
enum TTradeType { ttSell = 0, ttBuy = 1, ttAll = 2 };

}  // namespace corvane

namespace corvane {

// Which of a position's two protective prices an edit starts with.
enum TTradePendType { tpStop = 0, tpLimit = 1 };

}  // namespace corvane
