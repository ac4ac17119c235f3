#include "state/quote_pairing.h"

#include <gtest/gtest.h>

namespace tarnel {
namespace {

using Kind = QuotePairing::Kind;

TEST(QuotePairing, EachDocumentPairsItsOwnQuotes) {
  QuotePairing quotes;
  EXPECT_TRUE(quotes.take_open(1, Kind::Double));   // “ in the first
  EXPECT_TRUE(quotes.take_open(2, Kind::Double));   // “ in the second
  EXPECT_TRUE(quotes.take_open(1, Kind::Single));   // ‘ in the first, inside its “
  EXPECT_FALSE(quotes.take_open(1, Kind::Single));  // ’
  EXPECT_FALSE(quotes.take_open(1, Kind::Double));  // ”
  EXPECT_FALSE(quotes.take_open(2, Kind::Double));
  EXPECT_TRUE(quotes.take_open(1, Kind::Double));   // a new pair
}

TEST(QuotePairing, OnlyDocumentsWithAnOpenQuoteAreRemembered) {
  QuotePairing quotes;
  quotes.take_open(1, Kind::Double);
  quotes.take_open(2, Kind::Single);
  EXPECT_EQ(quotes.open_documents(), 2u);
  quotes.take_open(1, Kind::Double);
  EXPECT_EQ(quotes.open_documents(), 1u);
  quotes.forget(2);
  EXPECT_EQ(quotes.open_documents(), 0u);
  EXPECT_TRUE(quotes.take_open(2, Kind::Single));  // a document forgotten starts afresh
}

}  // namespace
}  // namespace tarnel
