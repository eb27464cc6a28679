#pragma once

#include "core/util/json.h"

#include <QString>

#include <optional>

namespace lirano {

// The referral summary ("/referrals/my", or the start-up bundle's "referral").
struct ReferralSummary {
  int discountPercent = 0;
  std::optional<QString> discountSource; // "referrer": the user is the inviting party
  int completedCount = 0;                // invited friends who have paid

  // Numbers are truncated to integers, a missing one counts as 0. Throws DecodeError for a
  // member of another type.
  static ReferralSummary fromJson(const Json &referral);
};

// Discounts in force, from the referral and promo summaries.
struct DiscountSummary {
  int total = 0;          // within 0..100
  int referral = 0;       // the referral discount, whichever kind it is
  int promoPermanent = 0; // largest permanent promo discount
  int promoTemp = 0;      // largest limited-use promo discount that still has uses
  std::optional<QString> promoTempLabel;
  std::optional<QString> source;
};

// A referral discount never adds to a promo discount of its own kind (a referrer's permanent
// discount with permanent promos, an invited user's first-purchase discount with limited-use
// promos); the two kinds add up, clamped to 100. Limited-use promos without uses left are
// ignored; on equal percentages the earlier entry stays. Throws DecodeError for a summary member
// of an unexpected type.
DiscountSummary computeDiscounts(const Json &referral, const Json &promo);

// "на 1 покупку" for one use, "на {n} покупок" for any other count.
QString promoUsesLabel(int usesRemaining);

// A referral notice is due when the count of paying friends rose since the last look (and the
// last look saw at least one, so the first look on a computer never notifies).
bool referralNoticeDue(int previousCount, int completedCount);
// The referrer's discount after `completedCount` paying friends: 3 % each, at most 15 %.
int referrerDiscountFor(int completedCount);

// A summary number: truncated, missing or null = 0, any other type throws DecodeError.
int summaryInt(const Json &object, const char *key);

} // namespace lirano
