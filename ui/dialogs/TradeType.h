#pragma once
// The side a trade request from a market view asks for.

namespace corvane {

// ttAll lets the order dialog ask the user for the side.
enum TTradeType { ttSell = 0, ttBuy = 1, ttAll = 2 };

}  // namespace corvane
