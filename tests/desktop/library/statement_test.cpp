// Stepping through a statement's rows.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "desktop/library/sqlite.h"

namespace desktop::sqlite {
namespace {

TEST(SqliteStatement, EachRowVisitsEveryRowAndFailsOnAStepThatFailsMidway) {
  auto db = Connection::open(":memory:");
  ASSERT_TRUE(db.has_value()) << db.error();

  auto all = Statement::prepare(*db, "SELECT column1 FROM (VALUES (1), (2), (3))");
  ASSERT_TRUE(all.has_value()) << all.error();
  std::vector<std::int64_t> seen;
  const auto done = all->each_row([&](const Statement& row) { seen.push_back(row.column_int64(0)); });
  ASSERT_TRUE(done.has_value()) << done.error();
  EXPECT_EQ(seen, (std::vector<std::int64_t>{1, 2, 3}));

  // The second row overflows an integer: the rows before it were visited,
  // and the run as a whole fails with the engine's message.
  auto broken = Statement::prepare(*db,
                                   "SELECT CASE column1 WHEN 2 THEN abs(column1 - 9223372036854775807 - 3) "
                                   "ELSE column1 END FROM (VALUES (1), (2), (3))");
  ASSERT_TRUE(broken.has_value()) << broken.error();
  seen.clear();
  const auto failed = broken->each_row([&](const Statement& row) { seen.push_back(row.column_int64(0)); });
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), "integer overflow");
  EXPECT_EQ(seen, (std::vector<std::int64_t>{1}));
}

}  // namespace
}  // namespace desktop::sqlite
