// The session approval set and the recent-signing log.
#include <gtest/gtest.h>

#include "signer/approvals.hpp"
#include "signer/signer.hpp"

using namespace sorv::signer;

TEST(SignerStores, ApprovalsAreSortedAndCleared) {
  signer_clear_approvals();
  EXPECT_EQ(signer_approvals(), std::vector<std::uint16_t>{});
  // Added out of order and with 3 twice: the listing must come out sorted and without the
  // duplicate.
  approvals::add(3);
  approvals::add(1);
  approvals::add(3);
  EXPECT_EQ(signer_approvals(), (std::vector<std::uint16_t>{1, 3}));
  EXPECT_TRUE(approvals::contains(1));
  EXPECT_FALSE(approvals::contains(0));
  signer_clear_approvals();
  EXPECT_EQ(signer_approvals(), std::vector<std::uint16_t>{});
}

TEST(SignerStores, LogKeepsTheNewest150NewestFirst) {
  signed_log::reset_for_tests();
  EXPECT_EQ(signer_recent_signed().dump(), "[]");
  // One more entry than the log holds. Entry i has kind i and time 1000 + i, so the newest is kind
  // 150 at 1150.
  for (std::uint64_t i = 0; i < 151; ++i) {
    signed_log::push({static_cast<std::uint16_t>(i), 1000 + i, "entry " + std::to_string(i)});
  }
  auto recent = signed_log::recent();
  ASSERT_EQ(recent.size(), 150u);
  EXPECT_EQ(recent.front().preview, "entry 150");
  EXPECT_EQ(recent.back().preview, "entry 1");  // entry 0 dropped

  // The text is compared because a plain nlohmann object would sort its members and put "at"
  // before "kind".
  auto json = signer_recent_signed();
  ASSERT_EQ(json.size(), 150u);
  // The listing keeps the members in their order: kind, at, preview.
  EXPECT_EQ(json[0].dump(), R"({"kind":150,"at":1150,"preview":"entry 150"})");
  EXPECT_EQ(signed_log::to_json_text(recent.front()),
            R"({"kind":150,"at":1150,"preview":"entry 150"})");
  // The log is shared by the process, so it is emptied for later tests.
  signed_log::reset_for_tests();
}
